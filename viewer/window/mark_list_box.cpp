/*
 * Serves the marks of a viewer state to a Qt list view, composing an entry's text only when the
 * view asks for it. The row count is a copy taken inside Replace, so new marks must come in
 * through that call for the view to stay in step. The list box adds keys on top: it claims Home,
 * End and the page keys before the window's shortcuts fire, and turns Return and Escape into the
 * two callbacks it was built with.
 */
#include "viewer/window/mark_list_box.h"

#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QWheelEvent>
#include <algorithm>
#include <string>
#include <utility>

#include "platform/core/run_error.h"
#include "platform/core/text_decoding.h"
#include "viewer/core/chart_geometry.h"

namespace velko {

MarkListModel::MarkListModel(const ViewerState& state, QObject* parent)
    : QAbstractListModel(parent), state_(state) {}

QModelIndex MarkListModel::index(int row, int column, const QModelIndex& parent) const {
    if (row < 0 || row >= rows_ || column != 0 || parent.isValid()) return {};
    return createIndex(row, column);
}

int MarkListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rows_;
}

QVariant MarkListModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rows_) return {};
    // Drawing calls this: a failure (no memory for the entry) shows an empty entry, and never
    // crosses into Qt.
    try {
        return QString::fromStdString(EntryShown(index.row()));
    } catch (...) {
        return {};
    }
}

std::string MarkListModel::EntryShown(int row) const {
    if (row < 0 || row >= rows_) platform::RaiseRangeError();
    return platform::VisibleText(state_.Marks.Entry(row, state_.Store, kClientWidth));
}

void MarkListModel::Replace(const std::function<void()>& replace) {
    beginResetModel();
    replace();
    // The smaller count wins, so a row is valid both as an entry of the mark list and as a mark of
    // the store: with 5 entries and 3 store marks the list has 3 rows.
    rows_ = std::min(state_.Marks.Count(), state_.Store.MarkCount);
    endResetModel();
}

MarkListBox::MarkListBox(QWidget* parent, const ViewerState& state, std::function<void()> choose,
                         std::function<void()> close)
    : QListView(parent),
      marks_(new MarkListModel(state, this)),
      choose_(std::move(choose)),
      close_(std::move(close)) {
    setModel(marks_);
}

void MarkListBox::SetCurrentRow(int row) {
    selectionModel()->setCurrentIndex(marks_->index(row), QItemSelectionModel::ClearAndSelect);
}

bool MarkListBox::CurrentIsSelected() const {
    return currentIndex().isValid() && selectionModel()->isSelected(currentIndex());
}

QString MarkListBox::EntryText(int row) const {
    return marks_->index(row).data().toString();
}

QRect MarkListBox::EntryRect(int row) const {
    return visualRect(marks_->index(row));
}

// Hands a made-up press straight to keyPressEvent, so the entry also becomes selected as with a
// real key, whichever control has the focus.
void MarkListBox::Move(Qt::Key key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    keyPressEvent(&press);
}

bool MarkListBox::MovesList(QKeyCombination key) {
    return key.keyboardModifiers() == Qt::NoModifier &&
           (key.key() == Qt::Key_Home || key.key() == Qt::Key_End || key.key() == Qt::Key_PageUp ||
            key.key() == Qt::Key_PageDown);
}

bool MarkListBox::event(QEvent* e) {
    // Qt sends ShortcutOverride before it fires a shortcut. Accepting it makes the key arrive as
    // an ordinary press in keyPressEvent instead.
    if (e->type() == QEvent::ShortcutOverride &&
        MovesList(static_cast<QKeyEvent*>(e)->keyCombination())) {
        e->accept();
        return true;
    }
    return QListView::event(e);
}

void MarkListBox::keyPressEvent(QKeyEvent* e) {
    const int key = e->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        choose_();
    } else if (key == Qt::Key_Escape) {
        close_();
    } else {
        QListView::keyPressEvent(e);
        // A key that lands on the entry already current (Home on the first) selects it too.
        const bool moves = key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Home ||
                           key == Qt::Key_End || key == Qt::Key_PageUp || key == Qt::Key_PageDown;
        if (moves && currentIndex().isValid())
            selectionModel()->select(currentIndex(), QItemSelectionModel::Select);
    }
}

void MarkListBox::wheelEvent(QWheelEvent* e) {
    QListView::wheelEvent(e);
    e->accept();
}

}  // namespace velko
