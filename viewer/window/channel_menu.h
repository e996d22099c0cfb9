// A menu for choosing one channel of a loaded log: an entry "name [units]" for each channel in
// the log's order, in a submenu per category where the log has categories, and, for a log of
// more than 20 channels, a filter field at the top.
#pragma once

#include <QMenu>
#include <QString>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "viewer/core/log_store.h"

class QAction;
class QLineEdit;

namespace velko {

// The entry of a channel: "name [units]" ("name" without units), decoded as the log's texts are,
// "&" doubled so that it shows.
QString ChannelEntryText(const LogChannel& channel);

class ChannelMenu : public QMenu {
  public:
    // Logs of more channels than this have the filter field.
    static constexpr size_t kFilterAbove = 20;

    // The menu of `store`'s channels as they are now (the store is read here only). Choosing an
    // entry calls `chosen` with the channel's index in store.Channels, after the menu closed.
    ChannelMenu(const LogStore& store, std::function<void(int32_t channel)> chosen,
                QWidget* parent = nullptr);

    // An entry before the channels (below the filter field) or after them, in the order added.
    QAction* AddLeading(const QString& text, std::function<void()> run);
    QAction* AddTrailing(const QString& text, std::function<void()> run);

    // The filter field; null for a log of kFilterAbove channels or fewer. Typing narrows the list
    // to the channels whose names hold the text, letter case aside, in one list without the
    // categories; Return chooses the first of them (nothing while the field is empty).
    QLineEdit* Filter() const { return filter_; }
    // The channels whose entries show now, in the log's order.
    std::vector<int32_t> Shown() const;
    // The entry of `channel` as the menu shows it without a filter text, in its category's
    // submenu where it has one; null for an index the menu does not hold.
    QAction* Entry(int32_t channel) const;
    // The submenu of `category`, or null.
    QMenu* CategoryMenu(std::string_view category) const;

  protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

  private:
    void ApplyFilter(const QString& text);
    void ChooseFirstShown();

    std::function<void(int32_t)> chosen_;
    QLineEdit* filter_ = nullptr;
    QAction* filter_action_ = nullptr;
    QAction* leading_end_ = nullptr;     // the separator after the leading entries
    QAction* trailing_start_ = nullptr;  // the separator before the trailing entries
    std::vector<QString> names_;         // decoded, by channel
    std::vector<QAction*> entries_;      // by channel, in the tree of categories
    std::vector<QAction*> flat_;         // by channel, the filter's list; empty without a filter
    std::vector<QAction*> tree_;         // the top-level actions of the tree: entries, submenus
    std::vector<std::pair<std::string, QMenu*>> categories_;
};

}  // namespace velko
