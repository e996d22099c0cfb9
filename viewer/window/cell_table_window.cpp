/*
 * Shows a statistic of one channel over the cells of two others, as a coloured grid and as a
 * scatter plot, and outlines the cell of the cursor's record. LogChanged sets up channels and axes
 * for a log; after that the controls change one setting each and call Recompute, which computes
 * the table, fills the grid and redraws the plot if its tab is showing. Clicks in the grid or the
 * plot look up a record and pass it to move_cursor_, while CursorMoved brings the outline up to
 * date. The grid has the highest Y at the top, so its rows run opposite to y_axis_.
 */
#include "viewer/window/cell_table_window.h"

#include <QApplication>
#include <QClipboard>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <algorithm>
#include <set>

#include "platform/core/file_replace.h"
#include "platform/core/text_decoding.h"
#include "platform/widgets/error_box.h"
#include "platform/widgets/save_dialog.h"
#include "viewer/chart/scatter_plot.h"

namespace velko {

using platform::Guarded;

namespace {

// Item data beside the cell's text: ShowGrid and Outline write these roles and CellDelegate reads
// them.
constexpr int kHitsRole = Qt::UserRole;
constexpr int kOutlinedRole = Qt::UserRole + 1;
// The two lists share one order, because the index of the statistic box picks from both: index 3
// is "count" here and CellStat::Count below.
constexpr const char* kStatNames[] = {"mean", "min", "max", "count", "sd"};
constexpr CellStat kStats[] = {CellStat::Mean, CellStat::Min, CellStat::Max, CellStat::Count,
                               CellStat::Sd};

// A cell: its value in the middle, its hits small beneath, on its colour; the cursor's cell in
// a frame of black and white.
class CellDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Paints the whole cell without calling the base class, so the style's own selection and focus
    // marks do not appear.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const QRect r = option.rect;
        const QColor background = index.data(Qt::BackgroundRole).value<QBrush>().color();
        painter->fillRect(r, background);
        // Weighted brightness on a scale of 0 to 255000, cut at 128 of 255. Pure green gives
        // 149685 and gets black text; pure red gives 76245 and gets white.
        const bool dark =
            background.red() * 299 + background.green() * 587 + background.blue() * 114 < 128000;
        painter->setPen(dark ? Qt::white : Qt::black);
        QFont font = option.font;
        painter->setFont(font);
        // The value takes the upper three fifths: a cell 30 pixels high is split 18 pixels below
        // its top.
        const int split = r.top() + r.height() * 3 / 5;
        painter->drawText(QRect(r.left(), r.top(), r.width(), split - r.top()),
                          Qt::AlignHCenter | Qt::AlignBottom, index.data().toString());
        // A font sized in points reports a pixel size of -1 and gets 9 pixels here. Otherwise
        // three quarters are used, but at least 8: 16 becomes 12, and 10 becomes 8.
        font.setPixelSize(std::max(8, font.pixelSize() > 0 ? font.pixelSize() * 3 / 4 : 9));
        painter->setFont(font);
        const qlonglong hits = index.data(kHitsRole).toLongLong();
        // A cell without hits shows no number at all rather than a 0.
        if (hits > 0)
            painter->drawText(QRect(r.left(), split, r.width(), r.bottom() - split),
                              Qt::AlignHCenter | Qt::AlignTop, QString::number(hits));
        if (index.data(kOutlinedRole).toBool()) {
            // Black outside and white inside, so the frame stands out on light and dark cells
            // alike.
            painter->setPen(QPen(Qt::black, 2));
            painter->drawRect(r.adjusted(1, 1, -1, -1));
            painter->setPen(QPen(Qt::white, 1));
            painter->drawRect(r.adjusted(3, 3, -4, -4));
        }
    }
};

// The fewest decimals (0 to 6) that tell every breakpoint from its neighbours.
int LabelDecimals(const std::vector<double>& axis) {
    for (int decimals = 0; decimals < 6; ++decimals) {
        std::set<std::string> texts;
        for (const double b : axis) texts.insert(FixedPointText(b, decimals));
        // The set drops equal texts, so a full count means that no two labels collide. Breakpoints
        // 14.6 and 14.7 read the same without decimals and differ with one, which gives 1.
        if (texts.size() == axis.size()) return decimals;
    }
    // The loop tries 0 to 5; six decimals are the limit and are returned without a test.
    return 6;
}

// Joins the breakpoints with commas into the text of an axis field, which AxisEdited parses again
// when the field is left.
std::string AxisText(const std::vector<double>& axis) {
    std::string text;
    for (size_t i = 0; i < axis.size(); ++i) text += (i > 0 ? "," : "") + BreakpointText(axis[i]);
    return text;
}

QString Label(const AnalysisChannel& channel) {
    return platform::DecodeText(AnalysisChannelLabel(channel));
}

}  // namespace

void ScatterView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The black ground covers what the image does not, such as the whole view while the image is
    // null.
    painter.fillRect(rect(), Qt::black);
    painter.drawImage(0, 0, image);
}

void ScatterView::resizeEvent(QResizeEvent*) {
    // The image is not scaled to the new size; the owner has to render another one in this
    // callback.
    if (on_resize) on_resize();
}

void ScatterView::mousePressEvent(QMouseEvent* e) {
    // The point is in the view's coordinates, which are also the image's, since the image is drawn
    // at 0, 0.
    if (e->button() == Qt::LeftButton && on_press) on_press(e->position().toPoint());
}

// The Qt::Window flag makes this a window of its own even when it has a parent. It stays without
// channels and axes until LogChanged is called.
CellTableWindow::CellTableWindow(const LogStore& store, std::function<void(int32_t)> move_cursor,
                                 QWidget* parent)
    : QWidget(parent, Qt::Window),
      store_(store),
      move_cursor_(std::move(move_cursor)),
      crew_(UsableProcessors() - 1) {
    setWindowTitle("Cell table");
    CreateControls();
    resize(940, 800);
}

CellTableWindow::~CellTableWindow() = default;

void CellTableWindow::CreateControls() {
    auto* layout = new QVBoxLayout(this);
    auto* settings = new QHBoxLayout;
    layout->addLayout(settings);

    auto* choices = new QGridLayout;
    settings->addLayout(choices, 3);
    const char* names[] = {"X:", "Y:", "Z:"};
    // The order X, Y, Z has to match the numbering of TableChannel from 0, because ChannelMenu and
    // FillChannelMenus cast between that type and an index into menus_.
    QPushButton** buttons[] = {&x_channel, &y_channel, &z_channel};
    for (int i = 0; i < 3; ++i) {
        choices->addWidget(new QLabel(names[i], this), i, 0);
        *buttons[i] = new QPushButton(this);
        (*buttons[i])->setObjectName(QString("xyz"[i]) + "_channel");
        menus_[size_t(i)] = new QMenu(*buttons[i]);
        (*buttons[i])->setMenu(menus_[size_t(i)]);
        choices->addWidget(*buttons[i], i, 1);
    }
    x_axis_edit = new QLineEdit(this);
    y_axis_edit = new QLineEdit(this);
    choices->addWidget(new QLabel("X axis:", this), 0, 2);
    choices->addWidget(x_axis_edit, 0, 3);
    choices->addWidget(new QLabel("Y axis:", this), 1, 2);
    choices->addWidget(y_axis_edit, 1, 3);
    auto* numbers = new QHBoxLayout;
    stat_box = new QComboBox(this);
    for (const char* name : kStatNames) stat_box->addItem(name);
    min_hits_box = new QSpinBox(this);
    min_hits_box->setRange(0, 1000000);
    min_hits_box->setValue(int(kDefaultMinHits));
    skip_box = new QSpinBox(this);
    skip_box->setRange(0, 1000000);
    between_box = new QCheckBox("Between the cursors", this);
    // Stays disabled until SetCursorRange delivers a range, as there is nothing to limit the
    // records to before that.
    between_box->setEnabled(false);
    between_box->setToolTip("Set the second cursor first");
    numbers->addWidget(new QLabel("Statistic:", this));
    numbers->addWidget(stat_box);
    numbers->addWidget(new QLabel("Min hits:", this));
    numbers->addWidget(min_hits_box);
    numbers->addWidget(new QLabel("Skip after a failing record:", this));
    numbers->addWidget(skip_box);
    numbers->addWidget(between_box);
    numbers->addStretch();
    choices->setColumnStretch(3, 1);

    auto* filters = new QGroupBox("Filters", this);
    auto* filter_layout = new QGridLayout(filters);
    filter_list = new QListWidget(filters);
    filter_list->setMaximumHeight(60);
    filter_edit = new QLineEdit(filters);
    filter_edit->setPlaceholderText("NAME OP NUMBER, e.g. CLT > 70");
    filter_edit->setMinimumWidth(200);
    add_filter = new QPushButton("Add", filters);
    remove_filter = new QPushButton("Remove", filters);
    filter_layout->addWidget(filter_list, 0, 0, 1, 2);
    filter_layout->addWidget(remove_filter, 0, 2, Qt::AlignTop);
    filter_layout->addWidget(filter_edit, 1, 0, 1, 2);
    filter_layout->addWidget(add_filter, 1, 2);
    filter_layout->setColumnStretch(0, 1);
    settings->addWidget(filters, 2);
    layout->addLayout(numbers);

    summary = new QLabel(this);
    layout->addWidget(summary);
    tabs = new QTabWidget(this);
    layout->addWidget(tabs, 1);
    auto* table_page = new QWidget(tabs);
    auto* table_layout = new QVBoxLayout(table_page);
    grid = new QTableWidget(table_page);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionMode(QAbstractItemView::NoSelection);
    // A view does not take ownership of its delegate, so the grid is made its parent and deletes
    // it.
    grid->setItemDelegate(new CellDelegate(grid));
    grid->verticalHeader()->setDefaultSectionSize(30);
    grid->horizontalHeader()->setDefaultSectionSize(52);
    table_layout->addWidget(grid, 1);
    auto* buttons_row = new QHBoxLayout;
    copy_button = new QPushButton("Copy", table_page);
    save_button = new QPushButton("Save CSV…", table_page);
    buttons_row->addWidget(copy_button);
    buttons_row->addWidget(save_button);
    buttons_row->addStretch();
    table_layout->addLayout(buttons_row);
    tabs->addTab(table_page, "&Table");
    scatter = new ScatterView(tabs);
    tabs->addTab(scatter, "&Scatter");
    message = new QLabel(this);
    // Messages quote what the user typed; plain text keeps markup in it from being interpreted.
    message->setTextFormat(Qt::PlainText);
    layout->addWidget(message);

    // The signals are connected last, so giving the controls their items, ranges and starting
    // values does not set off a Recompute.
    connect(x_axis_edit, &QLineEdit::editingFinished, this,
            [this] { Guarded([&] { AxisEdited(TableChannel::X); }); });
    connect(y_axis_edit, &QLineEdit::editingFinished, this,
            [this] { Guarded([&] { AxisEdited(TableChannel::Y); }); });
    // Takes no arguments, which lets one lambda serve signals with different parameters. While
    // `filling_` is set, changes made by the code itself do not recompute.
    const auto recompute = [this] {
        if (!filling_) Guarded([&] { Recompute(); });
    };
    connect(stat_box, &QComboBox::currentIndexChanged, this, recompute);
    connect(min_hits_box, &QSpinBox::valueChanged, this, recompute);
    connect(skip_box, &QSpinBox::valueChanged, this, recompute);
    connect(between_box, &QCheckBox::toggled, this, recompute);
    // The plot is not redrawn while its tab is hidden, so switching tabs has to recompute to bring
    // it up to date.
    connect(tabs, &QTabWidget::currentChanged, this, recompute);
    connect(add_filter, &QPushButton::clicked, this,
            [this] { Guarded([&] { AddFilterClick(); }); });
    connect(filter_edit, &QLineEdit::returnPressed, this,
            [this] { Guarded([&] { AddFilterClick(); }); });
    connect(remove_filter, &QPushButton::clicked, this,
            [this] { Guarded([&] { RemoveFilterClick(); }); });
    connect(copy_button, &QPushButton::clicked, this, [this] { Guarded([&] { CopyClick(); }); });
    connect(save_button, &QPushButton::clicked, this, [this] { Guarded([&] { SaveClick(); }); });
    connect(grid, &QTableWidget::cellClicked, this,
            [this](int row, int column) { Guarded([&] { GridClick(row, column); }); });
    // A resize while the other tab is showing is skipped; the tab change renders at the new size.
    scatter->on_resize = [this] {
        if (tabs->currentWidget() == scatter && !filling_) Guarded([&] { RenderScatter(); });
    };
    scatter->on_press = [this](QPoint at) { Guarded([&] { ScatterClick(at); }); };
}

QMenu* CellTableWindow::ChannelMenu(TableChannel which) const {
    return menus_[size_t(which)];
}

// Returns a reference into selection_, through which ChooseChannel replaces the channel in place.
AnalysisChannel& CellTableWindow::ChannelOf(TableChannel which) {
    return which == TableChannel::X   ? selection_.x
           : which == TableChannel::Y ? selection_.y
                                      : selection_.z;
}

void CellTableWindow::FillChannelMenus() {
    for (size_t m = 0; m < menus_.size(); ++m) {
        QMenu* menu = menus_[m];
        // Clearing deletes the actions the menu owns together with their connections, so no action
        // is left holding an index into an earlier channel list.
        menu->clear();
        for (size_t c = 0; c < channels_.size(); ++c) {
            QAction* action = menu->addAction(Label(channels_[c]));
            connect(action, &QAction::triggered, this,
                    [this, m, c] { Guarded([&] { ChooseChannel(TableChannel(m), c); }); });
        }
    }
}

// Starts afresh for the log now in the store. The chosen channels, filters and axes are dropped
// because they were made for the channels of the earlier log, while the statistic, minimum hits
// and skip keep their settings. The channel list has to be refreshed first, as the menus and the
// defaults draw on it.
void CellTableWindow::LogChanged() {
    channels_ = AnalysisChannels(store_);
    FillChannelMenus();
    // A log without the usual channel falls back to its first one, so a table can still be shown;
    // the blank channel is used only when the log has none.
    const auto or_first = [&](ColumnChannel binding) {
        std::optional<AnalysisChannel> channel = DefaultAnalysisChannel(store_, binding);
        if (!channel && !channels_.empty()) channel = channels_.front();
        return channel.value_or(AnalysisChannel{});
    };
    selection_ = {};
    selection_.x = or_first(ColumnChannel::Rpm);
    selection_.y = or_first(ColumnChannel::Map);
    selection_.z = or_first(ColumnChannel::Afr);
    filling_ = true;
    filter_list->clear();
    filling_ = false;
    x_axis_.clear();
    y_axis_.clear();
    // Without channels the display is emptied. The axes stay empty too, which makes Recompute,
    // CursorMoved, GridClick, RenderScatter and ScatterClick return early.
    if (channels_.empty()) {
        table_ = {};
        shown_.clear();
        grid->clear();
        grid->setRowCount(0);
        grid->setColumnCount(0);
        scatter->image = QImage();
        scatter->update();
        summary->clear();
        return;
    }
    // The axes follow from the scales of the chosen channels, so the selection must be complete by
    // now.
    x_axis_ = DefaultAxis(AnalysisChannelScale(store_, selection_.x, crew_));
    y_axis_ = DefaultAxis(AnalysisChannelScale(store_, selection_.y, crew_));
    SetAxisText(TableChannel::X);
    SetAxisText(TableChannel::Y);
    Recompute();
}

void CellTableWindow::SetCursorRange(std::optional<RecordRange> range) {
    const auto same = [](const std::optional<RecordRange>& a, const std::optional<RecordRange>& b) {
        return a.has_value() == b.has_value() &&
               (!a || (a->first == b->first && a->last == b->last));
    };
    // Two missing ranges count as equal, as do two with the same ends; a range reported again
    // therefore costs no new table.
    if (same(range, cursor_range_)) return;
    cursor_range_ = range;
    between_box->setEnabled(range.has_value());
    between_box->setToolTip(range ? "" : "Set the second cursor first");
    if (!range && between_box->isChecked()) {
        between_box->setChecked(false);  // which recomputes over the whole log
        return;
    }
    // With the box unchecked the range is only remembered, since the table does not depend on it.
    if (between_box->isChecked()) Recompute();
}

void CellTableWindow::SetAxisText(TableChannel which) {
    QLineEdit* edit = which == TableChannel::X ? x_axis_edit : y_axis_edit;
    // Setting the text from code does not emit editingFinished, so this does not come back through
    // AxisEdited.
    edit->setText(QString::fromStdString(AxisText(which == TableChannel::X ? x_axis_ : y_axis_)));
    // Shows the start of a long axis instead of its end.
    edit->setCursorPosition(0);
    // Takes away the colour that a refused edit left behind.
    edit->setStyleSheet("");
}

void CellTableWindow::ChooseChannel(TableChannel which, size_t channel) {
    // Guards against an index beyond the current channel list.
    if (channel >= channels_.size()) return;
    ChannelOf(which) = channels_[channel];
    // A new X or Y gets the axis of its own scale.
    if (which == TableChannel::X)
        x_axis_ = DefaultAxis(AnalysisChannelScale(store_, selection_.x, crew_));
    if (which == TableChannel::Y)
        y_axis_ = DefaultAxis(AnalysisChannelScale(store_, selection_.y, crew_));
    // Z supplies the cell values and has no axis field.
    if (which != TableChannel::Z) SetAxisText(which);
    Recompute();
}

// Runs on Return and also when the field loses focus, so often nothing has changed. A text that
// does not parse colours the field and leaves the axis and the table as they were.
void CellTableWindow::AxisEdited(TableChannel which) {
    QLineEdit* edit = which == TableChannel::X ? x_axis_edit : y_axis_edit;
    const std::string text = edit->text().toStdString();
    std::optional<std::vector<double>> axis = ParseAxis(text);
    if (!axis) {
        edit->setStyleSheet("background: #ffc0c0");
        Say("the axis '" + text + "' is not a list of increasing numbers");
        return;
    }
    edit->setStyleSheet("");
    std::vector<double>& target = which == TableChannel::X ? x_axis_ : y_axis_;
    // Merely leaving the field ends here, without computing the table again.
    if (*axis == target) return;
    target = std::move(*axis);
    Recompute();
}

// The list of texts is where the filters live; Recompute parses it anew each time. Both checks
// here, of the form and of the channel, must pass before a text enters the list, because Recompute
// dereferences both results without testing them.
void CellTableWindow::AddFilterClick() {
    const std::string text = filter_edit->text().trimmed().toStdString();
    if (text.empty()) return;
    const std::optional<FilterText> filter = ParseFilter(text);
    if (!filter) {
        Say("the filter '" + text + "' is not NAME OP NUMBER");
        return;
    }
    const std::optional<AnalysisChannel> channel = FindAnalysisChannel(store_, filter->name);
    if (!channel) {
        Say("the log has no channel named '" + filter->name + "'");
        return;
    }
    filter_list->addItem(platform::DecodeText(text));
    filter_edit->clear();
    Recompute();
}

void CellTableWindow::RemoveFilterClick() {
    const int row = filter_list->currentRow();
    // The current row is -1 when no filter is chosen.
    if (row < 0) return;
    // takeItem hands the item over to the caller, who has to delete it.
    delete filter_list->takeItem(row);
    Recompute();
}

// The text stays until Recompute clears it, so a message about a finished change has to be set
// after that call.
void CellTableWindow::Say(const std::string& text) {
    message->setText(platform::DecodeText(text));
}

// Brings selection_, the table, the grid and the visible plot in line with the controls. The
// selection has to be complete before ComputeCellTable, and it is kept because the cursor, click
// and plot methods use it later.
void CellTableWindow::Recompute() {
    if (channels_.empty() || x_axis_.empty() || y_axis_.empty()) return;
    selection_.filters.clear();
    for (int i = 0; i < filter_list->count(); ++i) {
        const std::string text = filter_list->item(i)->text().toStdString();
        // The tests in AddFilterClick, and the emptying of the list in LogChanged, are what allow
        // the unchecked dereferences here and below.
        const FilterText filter = *ParseFilter(text);
        selection_.filters.push_back(
            {*FindAnalysisChannel(store_, filter.name), filter.op, filter.number});
    }
    selection_.skip_after = skip_box->value();
    // No range stands for the whole log.
    selection_.range = between_box->isChecked() ? cursor_range_ : std::nullopt;
    x_channel->setText(Label(selection_.x));
    y_channel->setText(Label(selection_.y));
    z_channel->setText(Label(selection_.z));
    message->clear();
    table_ = ComputeCellTable(store_, selection_, x_axis_, y_axis_, crew_);
    // The box reports -1 when nothing is chosen; the clamp turns that into 0, the mean, and keeps
    // the index inside the array.
    const CellStat stat = kStats[std::clamp(stat_box->currentIndex(), 0, 4)];
    shown_ = ShownCells(table_, stat, min_hits_box->value(), selection_.z.digits);
    summary->setText(QString("%1 of %2, %3 across, %4 down: %5 records count")
                         .arg(kStatNames[std::clamp(stat_box->currentIndex(), 0, 4)],
                              Label(selection_.z), Label(selection_.x), Label(selection_.y))
                         .arg(table_.counted));
    ShowGrid();
    // A hidden plot is left alone, because showing its tab runs this method again.
    if (tabs->currentWidget() == scatter) RenderScatter();
}

void CellTableWindow::ShowGrid() {
    const int rows = int(y_axis_.size());
    const int columns = int(x_axis_.size());
    grid->setRowCount(rows);
    grid->setColumnCount(columns);
    // Each axis gets its own number of decimals, just enough to keep its labels apart.
    const int x_decimals = LabelDecimals(x_axis_);
    const int y_decimals = LabelDecimals(y_axis_);
    QStringList x_labels;
    for (const double b : x_axis_)
        x_labels << QString::fromStdString(FixedPointText(b, x_decimals));
    QStringList y_labels;
    // Labels run from the last breakpoint to the first: with a Y axis of 20, 40, 60, row 0 is
    // labelled 60 and row 2 is labelled 20.
    for (int row = 0; row < rows; ++row)
        y_labels << QString::fromStdString(
            FixedPointText(y_axis_[size_t(rows - 1 - row)], y_decimals));
    grid->setHorizontalHeaderLabels(x_labels);
    grid->setVerticalHeaderLabels(y_labels);
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            // The rows of shown_ are already in grid order, so the index is not flipped here as it
            // is for y_axis_.
            const ShownCell& cell = shown_[size_t(row)][size_t(column)];
            QTableWidgetItem* item = grid->item(row, column);
            // Items from the previous table are reused; only cells that the grid has newly gained
            // need one.
            if (item == nullptr) {
                item = new QTableWidgetItem;
                grid->setItem(row, column, item);
            }
            item->setText(QString::fromStdString(cell.text));
            item->setData(kHitsRole, qlonglong(cell.hits));
            item->setData(kOutlinedRole, false);
            item->setBackground(QColor::fromRgb(cell.background));
        }
    }
    // The loop above has cleared the outline role of the cells, so the remembered cell must be
    // forgotten as well. Otherwise Outline would find the cursor's cell unchanged, return early
    // and leave it without a frame.
    outlined_.reset();
    CursorMoved(store_.CurrentPos);
}

// Takes row and column in grid order. An unchanged cell returns at once, so moving the cursor
// within one cell touches no items.
void CellTableWindow::Outline(std::optional<std::pair<int, int>> cell) {
    if (cell == outlined_) return;
    if (outlined_)
        if (QTableWidgetItem* old = grid->item(outlined_->first, outlined_->second))
            old->setData(kOutlinedRole, false);
    outlined_ = cell;
    if (outlined_)
        if (QTableWidgetItem* now = grid->item(outlined_->first, outlined_->second))
            now->setData(kOutlinedRole, true);
}

void CellTableWindow::CursorMoved(int32_t record) {
    if (channels_.empty() || x_axis_.empty() || y_axis_.empty()) return;
    const std::optional<CellIndex> cell =
        CellOfRecord(store_, selection_, x_axis_, y_axis_, record);
    // A record without a cell removes the outline rather than leaving it on the cell before.
    if (!cell) {
        Outline(std::nullopt);
        return;
    }
    // Turns the Y index into a grid row: with three Y breakpoints, index 0 is row 2, at the
    // bottom.
    Outline(std::pair{int(y_axis_.size() - 1 - cell->y), int(cell->x)});
}

void CellTableWindow::GridClick(int row, int column) {
    // The negative tests come first, because a cast to size_t would turn -1 into a huge number.
    if (row < 0 || column < 0 || size_t(row) >= y_axis_.size() || size_t(column) >= x_axis_.size())
        return;
    // The reverse of the conversion in CursorMoved: with three rows, row 2 is Y index 0.
    const CellIndex cell{size_t(column), y_axis_.size() - 1 - size_t(row)};
    const std::optional<int32_t> record =
        NextRecordInCell(store_, selection_, x_axis_, y_axis_, cell, store_.CurrentPos, crew_);
    if (!record) {
        Say("no record counts in that cell");
        return;
    }
    move_cursor_(*record);
}

// Copies from shown_, so the text follows the statistic and minimum hits of the last Recompute.
std::string CellTableWindow::CopyText() const {
    return CellValuesText(shown_);
}

void CellTableWindow::CopyClick() {
    QApplication::clipboard()->setText(QString::fromStdString(CopyText()));
}

void CellTableWindow::SaveClick() {
    platform::SaveDialogSettings settings;
    settings.filters = {{"CSV files", "*.csv"}, {"All files", "*"}};
    settings.file_name = "cells.csv";
    settings.suffix = "csv";
    settings.title = "Save CSV";
    const std::optional<std::string> path = platform::RunSaveDialog(settings);
    // Cancelling the dialog leaves the file system and the message as they are.
    if (!path) return;
    const CellStat stat = kStats[std::clamp(stat_box->currentIndex(), 0, 4)];
    // Written from table_ instead of the shown cells, with the statistic and minimum hits now set.
    // The message below appears only if the replacement did not throw.
    platform::ReplaceFile(*path,
                          CellTableCsv(table_, stat, min_hits_box->value(), selection_.z.digits));
    Say("Wrote " + *path);
}

void CellTableWindow::RenderScatter() {
    if (channels_.empty() || x_axis_.empty() || y_axis_.empty()) return;
    const QSize size = scatter->size();
    // A view without any area has no pixels to render into.
    if (size.width() < 1 || size.height() < 1) return;
    // The image gets exactly the size of the view, which ScatterClick relies on when it works out
    // the plot area from the view's width and height.
    scatter->image = QImage(size, QImage::Format_RGB32);
    RenderScatterPlot(scatter->image, store_, selection_, ScatterAxesOf(x_axis_, y_axis_), crew_);
    scatter->update();
}

void CellTableWindow::ScatterClick(QPoint at) {
    if (channels_.empty() || x_axis_.empty() || y_axis_.empty()) return;
    // Measured from the same size and axes as the drawn plot, so a click is compared with the
    // points where they were painted.
    const ScatterArea area = ScatterPlotArea(scatter->width(), scatter->height());
    // The click becomes an offset from the corner of the plot area, taken at the centre of the
    // pixel: 10 pixels right of the left edge gives 10.5.
    const std::optional<int32_t> record =
        NearestCountedRecord(store_, selection_, ScatterAxesOf(x_axis_, y_axis_), area.width,
                             area.height, at.x() - area.left + 0.5, at.y() - area.top + 0.5, crew_);
    // A click that finds no record is ignored without a message, unlike one in the grid.
    if (record) move_cursor_(*record);
}

}  // namespace velko
