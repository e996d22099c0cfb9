/*
 * Asks for a low and a high number in a modal dialog and parses the fields both while the user
 * types and after OK. One lambda decides what counts as a scale, so the OK button and the returned
 * value follow the same rule.
 */
#include "viewer/window/scale_dialog.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <cmath>

#include "platform/core/conversions.h"

namespace velko {

std::optional<double> ScaleFieldValue(const QString& text) {
    const std::string bytes = text.trimmed().toStdString();
    // The point is tried first, then the comma, so "1.5" is read in the first round and "1,5" in
    // the second. Infinite values and NaN count as no number.
    for (const char separator : {'.', ','}) {
        double value = 0;
        if (platform::TryStrToFloat(bytes, value, separator) && std::isfinite(value)) return value;
    }
    return std::nullopt;
}

std::optional<Scale> AskScale(QWidget* parent, const QString& title, const Scale& current) {
    QDialog dialog(parent);
    dialog.setObjectName("scaledialog");
    dialog.setWindowTitle(title);
    auto* low = new QLineEdit(QString::fromStdString(ShortestText(current.lo)), &dialog);
    low->setObjectName("low");
    auto* high = new QLineEdit(QString::fromStdString(ShortestText(current.hi)), &dialog);
    high->setObjectName("high");
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    auto* layout = new QFormLayout(&dialog);
    layout->addRow("Low:", low);
    layout->addRow("High:", high);
    layout->addRow(buttons);
    const auto typed = [&]() -> std::optional<Scale> {
        const std::optional<double> lo = ScaleFieldValue(low->text());
        const std::optional<double> hi = ScaleFieldValue(high->text());
        // Equal ends are refused too: 5 and 5 give nothing, as do 7 and 5.
        if (!lo || !hi || !(*lo < *hi)) return std::nullopt;
        return Scale{*lo, *hi};
    };
    const auto check = [&] {
        buttons->button(QDialogButtonBox::Ok)->setEnabled(typed().has_value());
    };
    QObject::connect(low, &QLineEdit::textChanged, &dialog, check);
    QObject::connect(high, &QLineEdit::textChanged, &dialog, check);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // Setting the first texts came before the connections, so the button's state has to be worked
    // out once by hand.
    check();
    low->selectAll();
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return typed();
}

}  // namespace velko
