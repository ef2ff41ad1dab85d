#pragma once
// Where copy actions put their text: the system clipboard, or a recording
// double in tests. Every copy replaces what was there and is plain text only.
// Main thread only.

#include <QString>
#include <memory>

namespace corvanel {

class Clipboard {
public:
    virtual ~Clipboard() = default;
    // Clears the clipboard, then puts `text` on it as plain text.
    virtual void copyPlainText(const QString& text) = 0;

    // The system clipboard unless a test installed another.
    static Clipboard& shared();
    // Replaces the process-wide clipboard (tests); nullptr restores the system one.
    static void setShared(std::unique_ptr<Clipboard> clipboard);
};

// The application's QClipboard.
class SystemClipboard final : public Clipboard {
public:
    void copyPlainText(const QString& text) override;
};

}  // namespace corvanel
