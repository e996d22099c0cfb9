// The mark list: a view of the loaded log's marks, each entry made only when it is shown, so that
// a log of millions of marks costs the list next to nothing.
#pragma once

#include <QAbstractListModel>
#include <QListView>
#include <functional>
#include <string>

#include "viewer/core/viewer_state.h"

namespace velko {

// One row a mark of `state`: the entry of mark i (MarkList::Entry) as a control shows it.
class MarkListModel : public QAbstractListModel {
  public:
    MarkListModel(const ViewerState& state, QObject* parent);

    // Without the calls of the general index(): the list lays out every row when it opens.
    QModelIndex index(int row, int column = 0, const QModelIndex& parent = {}) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    // The entry of `row` as the list shows it, as UTF-8: its first kClientWidth characters (no
    // entry is wider than the window, and no glyph narrower than a pixel) as VisibleText writes
    // them. Raises the run-time's errors.
    std::string EntryShown(int row) const;

    // Runs `replace`, which gives the state new marks (a load), as a reset of the model: the list
    // then holds one row for each of them and no current row or selection.
    void Replace(const std::function<void()>& replace);

  private:
    const ViewerState& state_;
    int rows_ = 0;  // the marks of both the mark list and the store at the last Replace
};

// The list box over a MarkListModel. It takes the window's Home, End, Page Up and Page Down while
// it has the focus, Return chooses the current entry and Escape closes the list; the wheel never
// passes through it to the chart behind.
class MarkListBox : public QListView {
  public:
    MarkListBox(QWidget* parent, const ViewerState& state, std::function<void()> choose,
                std::function<void()> close);

    MarkListModel* Marks() const { return marks_; }
    int Count() const { return marks_->rowCount(); }
    // The current row, -1 for none.
    int CurrentRow() const { return currentIndex().row(); }
    // Makes `row` the current and only selected entry, as a click on it would.
    void SetCurrentRow(int row);
    // Whether the current entry is also selected.
    bool CurrentIsSelected() const;
    // The entry's text as the list shows it, and where it lies in the viewport.
    QString EntryText(int row) const;
    QRect EntryRect(int row) const;
    // Moves the current entry as `key` does when the list has the focus.
    void Move(Qt::Key key);
    // Whether the window's `key` moves the list instead while the list is shown.
    static bool MovesList(QKeyCombination key);

  protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;

  private:
    MarkListModel* marks_;
    std::function<void()> choose_;
    std::function<void()> close_;
};

}  // namespace velko
