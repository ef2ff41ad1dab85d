/*
 * Answers a request for a picture by opening the shared file panel with a list of image extensions
 * and passing the caller's callback straight on.
 */
#include "ui/library/ImagePicker.h"

#include "ui/kit/FileDialogs.h"

#include <QStringList>

namespace corvanel {
namespace {

class FileDialogImagePicker final : public ImagePicker {
public:
    void pickImage(QWidget* parent, const QString& message, Answer answer) override {
        FileDialogs::shared().openFile(parent, FilePanel::chooseImage, message,
                                       {QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                        QStringLiteral("webp"), QStringLiteral("gif"), QStringLiteral("bmp"),
                                        QStringLiteral("tif"), QStringLiteral("tiff"), QStringLiteral("heic")},
                                       std::move(answer));
    }
};

}  // namespace

ImagePicker& ImagePicker::standard() {
    // Built on the first call and kept until the program ends; it has no state, so callers can
    // share it.
    static FileDialogImagePicker picker;
    return picker;
}

}  // namespace corvanel
