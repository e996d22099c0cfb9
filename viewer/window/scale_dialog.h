// The small dialog behind "Scale…": a trace slot's low and high value.
#pragma once

#include <QString>
#include <optional>

#include "viewer/core/trace_bindings.h"

class QWidget;

namespace velko {

// The scale typed into the fields "low" and "high" (numbers with "." or ","), starting from
// `current`; OK takes only two numbers with low below high. Nothing when cancelled.
std::optional<Scale> AskScale(QWidget* parent, const QString& title, const Scale& current);

// The number a field holds: "." or "," as the decimal point, blanks around it; none otherwise.
std::optional<double> ScaleFieldValue(const QString& text);

}  // namespace velko
