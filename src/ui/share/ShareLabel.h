#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QWidget;

namespace corvanel {

// The share sheets' labels: plain text in the system font, in their own colour.
namespace ShareLabel {
QLabel* make(const QString& text, double size, QFont::Weight weight, const QColor& color, QWidget* parent);
}  // namespace ShareLabel

}  // namespace corvanel
