#pragma once

#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace corvanel {

// Lets the user choose a picture file for artwork. Answers once, without
// blocking: the chosen path, or nothing when cancelled. Tests install a
// double. Main thread.
class ImagePicker {
public:
    using Answer = std::function<void(std::optional<QString> path)>;
    virtual ~ImagePicker() = default;
    virtual void pickImage(QWidget* parent, const QString& message, Answer answer) = 0;

    // The file dialogs' picker (FileDialogs::shared()).
    static ImagePicker& standard();
};

}  // namespace corvanel
