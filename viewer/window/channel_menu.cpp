/*
 * Builds two sets of actions for the same channels: a tree with category submenus and, when there
 * is a filter field, a hidden flat list. Typing in the field swaps which set is visible; no action
 * is created or deleted after construction except through the two Add methods. The names, tree
 * entries and flat entries are parallel vectors indexed by channel, so they must be filled in the
 * store's order. A click and Return both end in the same callback.
 */
#include "viewer/window/channel_menu.h"

#include <QAction>
#include <QKeyEvent>
#include <QLineEdit>
#include <QShowEvent>
#include <QWidgetAction>
#include <algorithm>

#include "platform/core/text_decoding.h"

namespace velko {

namespace {

// Names and units longer than this are cut: no menu is wider than the screen.
constexpr size_t kMostEntryChars = 200;

// The cut comes before the decoding, so the limit applies to the log's own text and not to what
// VisibleText makes of it.
QString ShownName(std::string_view text) {
    return QString::fromStdString(
        platform::VisibleText(platform::TextPrefix(text, kMostEntryChars)));
}

}  // namespace

// Doubling comes last, over the joined text, so it covers name and units alike: "A&F" in "V"
// becomes "A&&F [V]". Qt would take a single "&" as a shortcut mark and hide it.
QString ChannelEntryText(const LogChannel& channel) {
    QString text = ShownName(channel.name);
    if (!channel.units.empty()) text += " [" + ShownName(channel.units) + "]";
    return text.replace("&", "&&");
}

ChannelMenu::ChannelMenu(const LogStore& store, std::function<void(int32_t channel)> chosen,
                         QWidget* parent)
    : QMenu(parent), chosen_(std::move(chosen)) {
    // A list taller than the screen scrolls, as one column beside the pointer.
    setStyleSheet("QMenu { menu-scrollable: 1; }");
    const size_t count = store.Channels.size();
    // 20 channels get no field, 21 do.
    if (count > kFilterAbove) {
        filter_ = new QLineEdit(this);
        filter_->setObjectName("filter");
        filter_->setPlaceholderText("Filter");
        filter_->setClearButtonEnabled(true);
        auto* action = new QWidgetAction(this);
        action->setDefaultWidget(filter_);
        addAction(action);
        filter_action_ = action;
        connect(filter_, &QLineEdit::textChanged, this,
                [this](const QString& t) { ApplyFilter(t); });
        // Lets this menu's eventFilter see the field's key presses before the field does.
        filter_->installEventFilter(this);
    }
    // Stays as the anchor AddLeading inserts before, which keeps those entries in the order added.
    leading_end_ = addSeparator();

    const auto add = [this](QMenu* menu, int32_t c, const QString& text) {
        QAction* action = menu->addAction(text);
        connect(action, &QAction::triggered, this, [this, c] { chosen_(c); });
        return action;
    };
    for (size_t c = 0; c < count; ++c) {
        const LogChannel& channel = store.Channels[c];
        names_.push_back(ShownName(channel.name));
        const QString text = ChannelEntryText(channel);
        if (channel.category.empty()) {
            entries_.push_back(add(this, int32_t(c), text));
            tree_.push_back(entries_.back());
            continue;
        }
        // The first channel of a category creates its submenu, so submenus stand in order of first
        // appearance, and later channels join it even when they are not adjacent.
        QMenu* submenu = CategoryMenu(channel.category);
        if (submenu == nullptr) {
            submenu = addMenu(ShownName(channel.category).replace("&", "&&"));
            // The key is the raw category, so two long names that look alike once cut still get
            // separate submenus.
            categories_.emplace_back(channel.category, submenu);
            // Hiding this one action hides the whole submenu, so its entries stay out of tree_.
            tree_.push_back(submenu->menuAction());
        }
        entries_.push_back(add(submenu, int32_t(c), text));
    }
    // The flat list repeats every channel, those without a category too, because ApplyFilter hides
    // the whole tree.
    if (filter_ != nullptr) {
        for (size_t c = 0; c < count; ++c) {
            flat_.push_back(add(this, int32_t(c), ChannelEntryText(store.Channels[c])));
            flat_.back()->setVisible(false);
        }
    }
    trailing_start_ = addSeparator();
}

QAction* ChannelMenu::AddLeading(const QString& text, std::function<void()> run) {
    auto* action = new QAction(text, this);
    connect(action, &QAction::triggered, this, std::move(run));
    insertAction(leading_end_, action);
    return action;
}

QAction* ChannelMenu::AddTrailing(const QString& text, std::function<void()> run) {
    QAction* action = addAction(text);
    connect(action, &QAction::triggered, this, std::move(run));
    return action;
}

// Reads each action's own visible flag, so it also answers while the menu is closed. A filter text
// implies a field, and with it a flat_ as long as entries_.
std::vector<int32_t> ChannelMenu::Shown() const {
    std::vector<int32_t> shown;
    const bool filtering = filter_ != nullptr && !filter_->text().isEmpty();
    for (size_t c = 0; c < entries_.size(); ++c)
        if (!filtering || flat_[c]->isVisible()) shown.push_back(int32_t(c));
    return shown;
}

QAction* ChannelMenu::Entry(int32_t channel) const {
    return channel >= 0 && size_t(channel) < entries_.size() ? entries_[size_t(channel)] : nullptr;
}

QMenu* ChannelMenu::CategoryMenu(std::string_view category) const {
    for (const auto& [name, menu] : categories_)
        if (name == category) return menu;
    return nullptr;
}

void ChannelMenu::showEvent(QShowEvent* e) {
    QMenu::showEvent(e);
    if (filter_ == nullptr) return;
    // Typing goes to the field at once.
    setActiveAction(filter_action_);
    filter_->setFocus(Qt::PopupFocusReason);
}

bool ChannelMenu::eventFilter(QObject* watched, QEvent* e) {
    if (watched == filter_ && e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        // Return is the field's own: it never reaches the menu, which would close.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            ChooseFirstShown();
            return true;
        }
    }
    return QMenu::eventFilter(watched, e);
}

void ChannelMenu::ApplyFilter(const QString& text) {
    const bool filtering = !text.isEmpty();
    // Leading and trailing entries are in neither list and stay visible under a filter.
    for (QAction* action : tree_) action->setVisible(!filtering);
    for (size_t c = 0; c < flat_.size(); ++c)
        flat_[c]->setVisible(filtering && names_[c].contains(text, Qt::CaseInsensitive));
    // Shown anew where it stands, so that its height and scrolling fit the entries left.
    if (isVisible()) popup(pos());
}

void ChannelMenu::ChooseFirstShown() {
    const std::vector<int32_t> shown = Shown();
    // Without a text nothing is matched yet.
    if (filter_->text().isEmpty() || shown.empty()) return;
    // Return triggers no action, so the menu must be closed here before the callback runs.
    close();
    chosen_(shown.front());
}

}  // namespace velko
