/*
 * Runs the main window: it builds the controls, loads logs, and draws the chart into an image that
 * paintEvent merely copies. User actions mostly pass through Handle, which runs a handler and then
 * flushes the canvas and asks for a repaint. Handlers take no arguments, so a clicked column, a
 * dropped path or new bindings are stored in members first. RenderAt brings chart, strip, cell
 * table and captions to one position, and the store's CurrentPos is the cursor they share. Buttons
 * stay hidden until a log loads, which also keeps their keys quiet.
 */
#include "viewer/window/velko_u1.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QShortcut>
#include <QShowEvent>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QStylePainter>
#include <QTextDocument>
#include <QToolTip>
#include <QWheelEvent>
#include <QWindowStateChangeEvent>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>

#include "platform/core/conversions.h"
#include "platform/core/heap.h"
#include "platform/core/text_decoding.h"
#include "platform/core/text_file.h"
#include "platform/widgets/error_box.h"
#include "platform/widgets/fonts.h"
#include "platform/widgets/palette.h"
#include "viewer/chart/overview_strip.h"
#include "viewer/core/chart_geometry.h"
#include "viewer/core/status_line.h"
#include "viewer/core/trace_settings.h"
#include "viewer/window/cell_table_window.h"
#include "viewer/window/export_action.h"
#include "viewer/window/scale_dialog.h"

namespace velko {

using namespace platform;

namespace {

constexpr const char* kNoLogCaption =
    " NO LOG FILE LOADED - Click on \"Open\" button below to load a logfile ";

// A text from a file or the command line as a control shows it (VisibleText).
QString Visible(std::string_view text) {
    return QString::fromStdString(VisibleText(text));
}

// A log's text as a control shows it. No control is wider than the window and no glyph narrower
// than a pixel, so what lies past the window's width in characters is cut before it is laid out.
QString ShownText(std::string_view text) {
    return Visible(TextPrefix(text, kClientWidth));
}

// Space on a control reached with Tab presses or ticks that control, before the window's Space.
bool ClaimsSpace(QEvent* e) {
    // An accepted ShortcutOverride makes Qt deliver Space to the focused control as a key press
    // instead of firing the shortcut that presses runbtn. Space with a modifier is left alone.
    if (e->type() != QEvent::ShortcutOverride) return false;
    const auto* key = static_cast<QKeyEvent*>(e);
    if (key->key() != Qt::Key_Space || key->modifiers() != Qt::NoModifier) return false;
    e->accept();
    return true;
}

// A trace check box: a click anywhere on its coloured area toggles it; a right-click asks for
// its channel menu.
class ChannelCheckBox : public QCheckBox {
  public:
    using QCheckBox::QCheckBox;

    std::function<void(const QPoint& global)> MenuAt;

    // Pixels its caption may take right of the tick.
    int CaptionRoom() const {
        QStyleOptionButton option;
        initStyleOption(&option);
        return style()->subElementRect(QStyle::SE_CheckBoxContents, &option, this).width();
    }

  protected:
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
    bool event(QEvent* e) override { return ClaimsSpace(e) || QCheckBox::event(e); }
    void contextMenuEvent(QContextMenuEvent* e) override {
        e->accept();
        if (MenuAt) MenuAt(e->globalPos());
    }
};

// A bound slot's caption on `box`: "name: value", the name elided at its end where the box is
// too narrow for the whole.
QString BoundCaptionText(const ChannelCheckBox* box, const BoundReadout& readout) {
    const QString value = ": " + ShownText(readout.value);
    const QString name = ShownText(readout.name);
    const QFontMetrics metrics(box->font());
    // The value is never cut; the name gets what is left. With 80 pixels of room and a value 30
    // wide, the name is elided to 50. A value wider than the box leaves less than nothing, which
    // is raised to 0 below.
    const int room = box->CaptionRoom() - metrics.horizontalAdvance(value);
    QString caption = metrics.elidedText(name, Qt::ElideRight, std::max(room, 0)) + value;
    // Escaped after the eliding, so that a doubled "&" is neither measured twice nor cut in half.
    return caption.replace("&", "&&");
}

// A bound slot's tooltip: "name [units]: value" ("name: value" without units).
QString BoundTipText(const BoundReadout& readout) {
    QString tip = ShownText(readout.name);
    if (!readout.units.empty()) tip += " [" + ShownText(readout.units) + "]";
    return tip + ": " + ShownText(readout.value);
}

// A tooltip that shows `text` as written, never as markup.
QString AsTip(const QString& text) {
    // Text that Qt would take for markup is escaped and wrapped, so a name like "<b>x" shows its
    // brackets. Other text is passed on unchanged, since Qt shows it plainly anyway.
    return Qt::mightBeRichText(text) ? "<qt>" + text.toHtmlEscaped() + "</qt>" : text;
}

// A button of the control panel: Space and Return press it while it has the focus.
class PanelButton : public QPushButton {
  public:
    using QPushButton::QPushButton;

  protected:
    bool event(QEvent* e) override { return ClaimsSpace(e) || QPushButton::event(e); }
    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
            click();
            return;
        }
        QPushButton::keyPressEvent(e);
    }
};

// The rectangle in which `box` lays out the title `title` (with its "&&" escapes).
QRect TitleRect(const QGroupBox* box, const QString& title) {
    // The option is filled by hand because the title asked about need not be the one the box has
    // now: FittedStatus measures titles it may never set.
    QStyleOptionGroupBox option;
    option.initFrom(box);
    option.text = title;
    option.lineWidth = 1;
    option.textAlignment = box->alignment();
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    if (box->isFlat()) option.features |= QStyleOptionFrame::Flat;
    return box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel,
                                        box);
}

// The control panel, whose title is the status line: its tooltip, the whole status line when the
// title elides it, shows over the title only, not over the controls inside; its frame is drawn
// one rectangle of the exposed region at a time for the reason given at paintEvent.
class StatusGroupBox : public QGroupBox {
  public:
    using QGroupBox::QGroupBox;

  protected:
    bool event(QEvent* e) override {
        // The position is relative to the box, so anything below the title's bottom edge lies over
        // the panel itself. Returning true ends the event there, and the whole status line does
        // not pop up.
        if (e->type() == QEvent::ToolTip &&
            static_cast<QHelpEvent*>(e)->pos().y() > TitleRect(this, title()).bottom()) {
            QToolTip::hideText();
            return true;
        }
        return QGroupBox::event(e);
    }
    void paintEvent(QPaintEvent* e) override {
        QStylePainter painter(this);
        QStyleOptionGroupBox option;
        initStyleOption(&option);
        for (const QRect& rect : e->region()) {
            painter.setClipRect(rect);
            painter.drawComplexControl(QStyle::CC_GroupBox, option);
        }
    }
};

QString EscapeAmpersands(QString text) {
    return text.replace("&", "&&");
}

// The status line as `box` can show it in its title: when it does not fit, the path is elided
// in its middle so that the record count, the table phrase and the memory figure stay in view.
QString FittedStatus(const QGroupBox* box, std::string_view status) {
    const QString full = EscapeAmpersands(Visible(status));
    const int left = TitleRect(box, full).left();
    const auto fits = [&](const QString& title) {
        // Asks for as much room on the right as the title has on the left: in a box 793 wide with
        // the title starting at 10, its right edge must stay below 783.
        return TitleRect(box, title).right() < box->width() - left;
    };
    const std::optional<StatusPath> found = FindStatusPath(status);
    if (fits(full) || !found) return full;
    // The path found is a view into `status` itself, so the distance between the two pointers is
    // its offset. The search must therefore run on `status` and not on a converted copy.
    const size_t path_at = size_t(found->path.data() - status.data());
    const QString before = EscapeAmpersands(Visible(status.substr(0, path_at)));
    const QString path = Visible(found->path);
    const QString after = EscapeAmpersands(Visible(status.substr(path_at + found->path.size())));
    const QFontMetrics metrics(box->font());
    const auto with_path_in = [&](int width) {
        // The path is elided in its plain form and escaped afterwards, so that the cut cannot fall
        // between the two halves of an escaped "&".
        return before + EscapeAmpersands(metrics.elidedText(path, Qt::ElideMiddle, width)) + after;
    };
    // The widest elision that fits, as the style measures the title.
    int low = 0;
    int high = metrics.horizontalAdvance(path);
    while (low < high) {
        // Rounds up so that the search always ends: with low 4 and high 5 the middle is 5, and
        // either branch closes the gap. Rounded down it would be 4, and a fitting 4 would set low
        // to 4 again for ever.
        const int mid = (low + high + 1) / 2;
        if (fits(with_path_in(mid))) {
            low = mid;
        } else {
            high = mid - 1;
        }
    }
    // When no width fits, low is still 0 and the title with its path cut to the utmost is used all
    // the same.
    return with_path_in(low);
}

// The handler each channel's check box runs, by Channel; the second box of a pair shares the
// first one's.
constexpr std::array<void (TForm1::*)(), kChannelCount> kCheckBoxHandlers = {
    &TForm1::pw1cbClick,  &TForm1::pw1cbClick, &TForm1::ve1cbClick, &TForm1::ve1cbClick,
    &TForm1::dc1cbClick,  &TForm1::dc1cbClick, &TForm1::rpmcbClick, &TForm1::mapcbClick,
    &TForm1::tpscbClick,  &TForm1::o2cbClick,  &TForm1::cltcbClick, &TForm1::matcbClick,
    &TForm1::egocorClick, &TForm1::seclcbClick};

}  // namespace

TForm1::TForm1(ViewerState& state, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint),
      state_(state),
      image_(kClientWidth, kClientHeight, QImage::Format_RGB32),
      canvas_(&image_) {
    setObjectName("Form1");
    setWindowTitle(kApplicationTitle);
    setMinimumSize(kClientWidth, kClientHeight);
    // The window paints its whole area from the image, so Qt need not erase the background before
    // each paint.
    setAttribute(Qt::WA_OpaquePaintEvent);
    SetBackgroundColor(this, clBlack);
    setFont(SansFont(11));
    image_.fill(QColor::fromRgb(clBlack));
    // The controls come first: CreateKeys copies the button pointers, and the resize leads to
    // ApplyLayout, which moves the panel and the strip.
    CreateControls();
    CreateKeys();
    CreateOverview();
    resize(kClientWidth, kClientHeight);
    setAcceptDrops(true);
    // The window holds the focus from the start, so that activation hands it to no control;
    // a click on the chart takes it back from a control reached with Tab.
    setFocusPolicy(Qt::ClickFocus);
    // A click on a child gives the focus back to the window. The mark list and the widgets inside
    // it are left out because they need the focus for their own keys. Only children that exist by
    // now are covered, so one added later needs its own filter.
    for (QWidget* child : findChildren<QWidget*>())
        if (child != marklbox && !marklbox->isAncestorOf(child)) child->installEventFilter(this);
    setFocus(Qt::OtherFocusReason);
}

bool TForm1::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick)
        FocusWindow();
    // The base class answers false, so the child still receives the click after the focus has
    // moved.
    return QWidget::eventFilter(watched, e);
}

void TForm1::FocusWindow() {
    // Focus frames show again only once a key moves the focus.
    setAttribute(Qt::WA_KeyboardFocusChange, false);
    if (marklbox->isVisible()) {
        marklbox->setFocus(Qt::OtherFocusReason);
    } else {
        setFocus(Qt::OtherFocusReason);
    }
}

void TForm1::CreateKeys() {
    const std::pair<QKeySequence, QPushButton*> keys[] = {
        {QKeySequence(Qt::Key_Left), SSReverse},
        {QKeySequence(Qt::Key_Right), SSForward},
        {QKeySequence(Qt::Key_PageUp), slowreverse},
        {QKeySequence(Qt::Key_PageDown), slowforward},
        {QKeySequence(Qt::CTRL | Qt::Key_Left), fastreverse},
        {QKeySequence(Qt::CTRL | Qt::Key_Right), fastforward},
        {QKeySequence(Qt::Key_Home), startbtn},
        {QKeySequence(Qt::Key_End), endbtn},
        {QKeySequence(Qt::Key_Space), runbtn},
        {QKeySequence(Qt::Key_M), MARKList},
    };
    auto* cell_table = new QShortcut(QKeySequence(Qt::Key_T), this);
    // Works wherever the focus is inside this window, but not in other top-level windows such as
    // the cell table.
    cell_table->setContext(Qt::WindowShortcut);
    connect(cell_table, &QShortcut::activated, this, [this] { Handle(&TForm1::CellTableClick); });
    for (const auto& [sequence, button] : keys) {
        auto* shortcut = new QShortcut(sequence, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, b = button, sequence] {
            // The shown list takes these keys even when a control reached with Tab has the focus.
            if (marklbox->isVisible() && MarkListBox::MovesList(sequence[0])) {
                marklbox->Move(sequence[0].key());
                return;
            }
            PressIfShown(b);
        });
    }
}

void TForm1::PressIfShown(QPushButton* button) {
    // Keys and the wheel come through here, so a button not yet shown cannot be pressed by them.
    // With no log loaded, Space or an arrow key does nothing.
    if (button->isVisible()) button->click();
}

TForm1::~TForm1() = default;

void TForm1::CreateControls() {
    buttonbox = new StatusGroupBox(this);
    buttonbox->setObjectName("buttonbox");
    buttonbox->setGeometry(0, 424, 793, 129);
    SetBackgroundColor(buttonbox, clActiveCaption);
    SetFontColor(buttonbox, clWhite);
    buttonbox->setFont(SansFont(11));
    controls_.push_back(buttonbox);
    // Comes after the box has its size and font, since fitting the status line measures the title
    // against both.
    SetStatus(kNoLogCaption);

    auto indicator = [&](QLabel*& label, const char* name, int left, const char* caption) {
        label = new QLabel(caption, buttonbox);
        label->setObjectName(name);
        label->setGeometry(left, 72, 73, 13);
        label->setAlignment(Qt::AlignCenter);
        // These labels later show captions that come with a frame, and plain text keeps them from
        // being read as markup.
        label->setTextFormat(Qt::PlainText);
        SetBackgroundColor(label, clBlue);
        SetFontColor(label, clWhite);
        controls_.push_back(label);
    };
    indicator(RUNNING, "RUNNING", 200, "RUN: N");
    indicator(warmup, "warmup", 280, "WRMUP: N");
    indicator(afterstart, "afterstart", 360, "AFTSTRT: N");
    indicator(accel, "accel", 440, "ACCEL: N");

    engbits = new QLabel("Engine Bits =->", buttonbox);
    engbits->setObjectName("engbits");
    engbits->setFont(SansFont(11, true));
    SetFontColor(engbits, clWhite);
    engbits->move(8, 72);
    // The label takes its size from its text, so the font must already be set.
    engbits->adjustSize();
    controls_.push_back(engbits);

    indicator(cranking, "cranking", 120, "CRANK: N");
    indicator(decel, "decel", 520, "DECEL: N");
    indicator(ebit7, "ebit7", 600, "EBIT7: N");
    indicator(ebit8, "ebit8", 680, "EBIT8: N");

    auto button = [&](QPushButton*& b, const char* name, int left, int width, const char* caption,
                      void (TForm1::*handler)(), bool visible, QWidget* parent) {
        b = new PanelButton(caption, parent);
        b->setObjectName(name);
        b->setGeometry(left, 96, width, 25);
        // Reached with Tab but not by a click, so the window keeps the focus, and with it its
        // keys, while the mouse is used.
        b->setFocusPolicy(Qt::TabFocus);
        QPalette palette = b->palette();
        palette.setColor(QPalette::ButtonText, Qt::black);
        b->setPalette(palette);
        // The buttons made hidden here are shown by LoadLogFile once a log has got far enough.
        b->setVisible(visible);
        connect(b, &QPushButton::clicked, this, [this, handler] { Handle(handler); });
        controls_.push_back(b);
    };
    button(fastreverse, "fastreverse", 128, 40, "-200", &TForm1::fastreverseClick, false,
           buttonbox);
    button(slowreverse, "slowreverse", 176, 40, "-20", &TForm1::slowreverseClick, false, buttonbox);
    button(slowforward, "slowforward", 320, 40, "+20", &TForm1::slowforwardClick, false, buttonbox);
    button(quit, "quit", 576, 49, "&Quit", &TForm1::quitClick, true, buttonbox);
    button(openlog, "openlog", 520, 49, "&Open", &TForm1::openlogClick, true, buttonbox);
    button(fastforward, "fastforward", 368, 40, "+200", &TForm1::fastforwardClick, false,
           buttonbox);
    button(SSReverse, "SSReverse", 224, 40, "-1", &TForm1::SSReverseClick, false, buttonbox);
    button(SSForward, "SSForward", 272, 40, "+1", &TForm1::SSForwardClick, false, buttonbox);

    for (const Channel channel : kCheckBoxOrder) {
        const ChannelSpec& spec = ChannelOf(channel);
        QCheckBox* box = new ChannelCheckBox(spec.check_box.caption, buttonbox);
        box->setObjectName(spec.box);
        box->setGeometry(spec.check_box.left, spec.check_box.top, 105, 17);
        box->setFont(SansFont(13, true));
        SetBackgroundColor(box, spec.color);
        SetFontColor(box, clWindowText);
        box->setChecked(spec.check_box.ticked);
        box->setToolTip(spec.check_box.tooltip);
        box->setFocusPolicy(Qt::TabFocus);
        const auto handler = kCheckBoxHandlers[size_t(channel)];
        // Connected to clicked and not to toggled, so the handler runs for a user's click or
        // click() but not when code sets the tick.
        connect(box, &QCheckBox::clicked, this, [this, handler] { Handle(handler); });
        static_cast<ChannelCheckBox*>(box)->MenuAt = [this, channel](const QPoint& global) {
            ShowChannelMenu(channel, global);
        };
        channel_boxes_[size_t(channel)] = box;
        controls_.push_back(box);
    }
    rpmcb = ChannelBox(Channel::Rpm);
    mapcb = ChannelBox(Channel::Map);
    pw1cb = ChannelBox(Channel::Pw1);
    o2cb = ChannelBox(Channel::Afr);
    ve1cb = ChannelBox(Channel::Ve1);
    tpscb = ChannelBox(Channel::Tps);
    matcb = ChannelBox(Channel::Mat);
    seclcb = ChannelBox(Channel::Secl);
    cltcb = ChannelBox(Channel::Clt);
    egocor = ChannelBox(Channel::Gego);
    dc1cb = ChannelBox(Channel::Dc1);
    dc2cb = ChannelBox(Channel::Dc2);
    ve2cb = ChannelBox(Channel::Ve2);
    pw2cb = ChannelBox(Channel::Pw2);
    // This is not the order on the panel: ebit8 comes first here but is the rightmost label, at
    // 680.
    indicator_labels_ = {ebit8, ebit7, decel, accel, warmup, afterstart, cranking, RUNNING};

    button(MARKList, "MARKList", 680, 105, "MARK List", &TForm1::MARKListClick, false, buttonbox);
    button(startbtn, "startbtn", 80, 40, "Start", &TForm1::startbtnClick, false, buttonbox);
    button(endbtn, "endbtn", 416, 40, "End", &TForm1::endbtnClick, false, buttonbox);
    button(runbtn, "runbtn", 464, 40, "RUN", &TForm1::runbtnClick, false, buttonbox);

    // The two callbacks serve Return and Escape. Return jumps to the current mark just as a click
    // on an entry does, and Escape runs the same toggle as the MARK List button.
    marklbox = new MarkListBox(
        this, state_, [this] { Handle(&TForm1::marklboxClick); },
        [this] { Handle(&TForm1::MARKListClick); });
    marklbox->setObjectName("marklbox");
    marklbox->setGeometry(136, 136, 521, 97);
    marklbox->setFont(SansFont(11));
    marklbox->setStyleSheet("QListView::item { height: 13px; padding: 0px; }");
    // Lets the view take one entry's size for all of them, instead of asking for the text of every
    // mark just to lay out the list.
    marklbox->setUniformItemSizes(true);
    marklbox->hide();
    connect(marklbox, &QListView::clicked, this, [this] { Handle(&TForm1::marklboxClick); });
    controls_.push_back(marklbox);

    // The null keeps its place among the controls, so code that walks controls_ has to expect one.
    controls_.push_back(nullptr);  // OpenDialog1 has no object of its own
    runtimer = new QTimer(this);
    runtimer->setObjectName("runtimer");
    // Five ticks a second; the playback speed changes through the step taken at each tick, not
    // through this interval.
    runtimer->setInterval(200);
    // While an error box is open the ticks wait, so a failing record cannot pile up boxes.
    connect(runtimer, &QTimer::timeout, this, [this] {
        if (!ErrorBoxOpen()) Handle(&TForm1::runevt);
    });
    controls_.push_back(runtimer);
}

void TForm1::SetStatus(const std::string& text) {
    status_ = text;
    // "&" would turn into an accelerator; the status line shows it as written.
    const QString title = FittedStatus(buttonbox, text);
    buttonbox->setTitle(title);
    const QString full = Visible(text);
    // The title holds doubled ampersands, so the full text is escaped before the two are compared.
    // Equal means nothing was elided and no tooltip is needed.
    buttonbox->setToolTip(title == EscapeAmpersands(full) ? QString() : full);
}

// The check boxes are the only record of which traces are on. They are read afresh for each
// drawing, so a toggled box needs nothing more than a redraw.
TickedChannels TForm1::Ticked() const {
    TickedChannels ticked;
    for (int c = 0; c < kChannelCount; ++c)
        ticked[size_t(c)] = channel_boxes_[size_t(c)]->isChecked();
    return ticked;
}

void TForm1::ApplyFrame(const Frame& frame) {
    // A frame without indicators leaves the labels as they were.
    if (frame.indicators) {
        for (int i = 0; i < kIndicatorCount; ++i) {
            const IndicatorState& state = (*frame.indicators)[size_t(i)];
            QLabel* label = IndicatorLabel(Indicator(i));
            SetBackgroundColor(label, state.background);
            SetFontColor(label, state.font);
            label->setText(ShownText(state.caption));
        }
    }
    const LogStore& store = state_.Store;
    for (int c = 0; c < kChannelCount; ++c) {
        QCheckBox* box = ChannelBox(Channel(c));
        const auto& bound = frame.bound[size_t(c)];
        const auto& readout = frame.readouts[size_t(c)];
        // A bound slot's caption comes before a plain readout, and a slot with neither keeps the
        // text it has.
        if (bound) {
            box->setText(BoundCaptionText(static_cast<ChannelCheckBox*>(box), *bound));
        } else if (readout) {
            box->setText(ShownText(*readout));
        }
        // Bound slots get a new tooltip with each frame, since it holds the value. Other slots get
        // one only while cursor B is set and they have a readout; the rest keep theirs, and
        // ShowBindingTips puts the fixed text back when B goes.
        if (!bound && !(readout && cursor_b_)) continue;
        QString tip =
            bound ? BoundTipText(*bound) : QString(ChannelOf(Channel(c)).check_box.tooltip);
        if (cursor_b_)
            tip += "\n" + ShownText(CursorBTip(store, bindings_[size_t(c)], Channel(c),
                                               store.CurrentPos, *cursor_b_));
        box->setToolTip(AsTip(tip));
    }
    ShowCursorRange();
    // Raised last, so that captions, tooltips and the cell table's range already show this frame
    // when the error goes up.
    if (frame.error) std::rethrow_exception(frame.error);
}

void TForm1::Handle(void (TForm1::*handler)()) {
    Guarded([&] { (this->*handler)(); });
    EndEvent();
}

void TForm1::EndEvent() {
    // Lifts whatever clip the handler left behind. MARKListClick relies on this: it sets a clip,
    // draws inside it and returns without clearing it.
    canvas_.ClearClip();
    canvas_.Flush();
    update();
}

const QImage& TForm1::ChartImage() {
    // Drawing still held by the canvas has to reach the image before anyone reads it.
    canvas_.Flush();
    return image_;
}

void TForm1::DrawScales() {
    velko::DrawScales(canvas_, Ticked(), bindings_, view_.layout);
}

ChartScene TForm1::Scene() {
    return ChartScene{view_, cursor_b_, &summaries_};
}

void TForm1::RenderAt(int32_t p) {
    const Frame frame = velko::RenderAt(canvas_, state_.Store, Ticked(), p, bindings_, Scene());
    // The strip and the cell table read CurrentPos, so they come after the chart's drawing.
    // ApplyFrame comes last because it can throw the frame's error, and by then both are up to
    // date.
    DrawOverviewStrip();
    if (cell_table_) cell_table_->CursorMoved(state_.Store.CurrentPos);
    ApplyFrame(frame);
}

bool TForm1::FirstActivation() {
    if (activated_) return false;
    // Set before the load starts. An open dialog run by it can activate the window again when it
    // closes, and that must not begin a second load.
    activated_ = true;
    Handle(&TForm1::openlogClick);
    return true;
}

bool TForm1::event(QEvent* e) {
    if (e->type() == QEvent::WindowActivate && !activated_) {
        const bool handled = QWidget::event(e);
        FirstActivation();
        return handled;
    }
    return QWidget::event(e);
}

void TForm1::paintEvent(QPaintEvent* e) {
    QPainter painter(this);
    // One rectangle at a time: under a clip of several rectangles Qt blends the copy on its
    // image threads, and when memory is short it cannot start them and waits for ever.
    for (const QRect& rect : e->region()) {
        painter.setClipRect(rect);
        painter.drawImage(rect.topLeft(), image_, rect);
    }
}

void TForm1::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // A spontaneous show comes from the window system, for example on a restore. That case is left
    // to changeEvent, which redraws when the window is no longer minimized.
    if (!e->spontaneous()) Handle(&TForm1::FormPaint);
}

void TForm1::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    if (e->type() != QEvent::WindowStateChange) return;
    const bool minimized = isMinimized();
    // Redraws only on the way out of the minimized state; other state changes, such as maximizing,
    // reach the chart through the resize.
    if (was_minimized_ && !minimized) Handle(&TForm1::FormPaint);
    was_minimized_ = minimized;
}

// --- Loading -------------------------------------------------------------------------------

void TForm1::BeginLoad() {
    FocusWindow();
    SetDecimalSeparator('.');
    OpenDialog1 = OpenDialogSettings{};
    OpenDialog1.filters = {{"MS Log Files", "*.XLS"},
                           {"TunerStudio Logs", "*.msl"},
                           {"Binary Logs", "*.mlg"},
                           {"All files", "*"}};
    OpenDialog1.folder = last_log_folder_.empty() ? QDir::currentPath().toLocal8Bit().toStdString()
                                                  : last_log_folder_;
    OpenDialog1.hide_side_bar = true;
    OpenDialog1.must_exist = false;
}

void TForm1::openlogClick() {
    BeginLoad();
    std::optional<std::string> path;
    // The first run takes the command line's file in place of a dialog. Without an argument the
    // path stays empty and the function ends with no log and no dialog; later runs open the
    // dialog.
    if (state_.CommandLinePending) {
        if (!state_.FirstArgument.empty()) path = state_.FirstArgument;
    } else {
        path = RunOpenDialog(OpenDialog1);
    }
    // Cleared before the load, so that a file which fails to load does not come back when Open is
    // pressed next.
    state_.CommandLinePending = false;
    if (!path || path->empty()) return;
    LoadLogFile(*path);
}

void TForm1::LoadLogFile(const std::string& path) {
    LoadOptions options = LogLoadOptions;
    // Called before the store's content is replaced. The old mark texts are released inside a
    // model reset, which makes the list count its rows again instead of keeping those of the old
    // log.
    options.before_store_replaced = [this] {
        marklbox->Marks()->Replace([this] { state_.Marks.texts.Release(); });
    };
    LoadResult result =
        velko::LoadLogFile(path, state_.Store, state_.Table, state_.AfrTableKind, options);
    bool margin_changed = false;
    // A load that got no further than counting leaves the window's path, zoom, second cursor,
    // status line and bindings with the log shown before.
    if (result.reached != LoadStage::Counting) {
        loaded_path_ = path;
        view_.zoom = 1;
        cursor_b_.reset();
        summaries_.Clear();
        marklbox->Marks()->Replace([&] { state_.Marks = std::move(result.marks); });
        SetStatus(result.status);
        playback_step_ = kNormalPlaybackStep;
        const LogStore& store = state_.Store;
        // The bindings must be settled before the overview is built, because the strip is drawn
        // from the channel bound to the Rpm slot.
        margin_changed =
            TakeBindings(RemembersBindings ? RestoredBindings(store, ReadKeptBindings(store))
                                           : DefaultTraceBindings(store));
        overview_spans_ = BuildOverview(store, view_.layout.width, bindings_[size_t(Channel::Rpm)]);
        // The log on the screen is this one, whole or as far as it loaded.
        std::error_code error;
        const std::filesystem::path log = std::filesystem::absolute(path, error);
        // A path that cannot be made absolute only leaves the dialog's starting folder unchanged;
        // it does not stop the load.
        if (!error) last_log_folder_ = log.parent_path().string();
    }
    if (result.reached != LoadStage::Counting && cell_table_) {
        cell_table_->LogChanged();
        // Cursor B was reset above, so this takes the old log's range out of the table.
        ShowCursorRange();
    }
    if (result.reached >= LoadStage::Loading) {
        for (QPushButton* b : {fastreverse, slowreverse, slowforward, fastforward, SSReverse,
                               SSForward, endbtn, startbtn})
            b->show();
        if (state_.Store.MarkCount > 0) MARKList->show();
        runbtn->show();
        overview->show();
        // The scales stand in the margin, which the drawing of the traces does not wipe when the
        // bindings differ, so the old ones are painted over first.
        if (margin_changed) ClearMargin();
        DrawScales();
        RenderAt(0);
    }
    // Thrown at the very end: a log that failed partway is already on the screen, as far as it
    // loaded, when the message appears.
    if (result.failure) throw RunError(result.failure->message);
}

// --- Drag and drop: one local file opens as the Open button would, without the dialog -------

namespace {

// The one local file that `mime` carries, or empty.
QString DroppedFile(const QMimeData* mime) {
    // Two files dropped together count as none, and so does a link to something that is not a
    // local file.
    if (mime == nullptr || !mime->hasUrls() || mime->urls().size() != 1) return {};
    const QUrl url = mime->urls().first();
    return url.isLocalFile() ? url.toLocalFile() : QString();
}

}  // namespace

void TForm1::dragEnterEvent(QDragEnterEvent* e) {
    if (!DroppedFile(e->mimeData()).isEmpty()) e->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* e) {
    const QString file = DroppedFile(e->mimeData());
    if (file.isEmpty()) return;
    e->acceptProposedAction();
    // Kept in a member because FormDragDrop, run through Handle, takes no argument.
    dropped_path_ = file.toLocal8Bit().toStdString();
    Handle(&TForm1::FormDragDrop);
}

void TForm1::FormDragDrop() {
    BeginLoad();
    LoadLogFile(dropped_path_);
}

void TForm1::quitClick() {
    QApplication::quit();
}

// --- Trace check boxes: the tick is already toggled; redraw at the same position ------------

void TForm1::rpmcbClick() {
    Redraw();
}
void TForm1::mapcbClick() {
    Redraw();
}
void TForm1::pw1cbClick() {
    Redraw();
}
void TForm1::o2cbClick() {
    Redraw();
}
void TForm1::ve1cbClick() {
    Redraw();
}
void TForm1::tpscbClick() {
    Redraw();
}
void TForm1::matcbClick() {
    Redraw();
}
void TForm1::seclcbClick() {
    Redraw();
}
void TForm1::cltcbClick() {
    Redraw();
}
void TForm1::egocorClick() {
    Redraw();
}
void TForm1::dc1cbClick() {
    Redraw();
}

void TForm1::Redraw() {
    // RenderAt reads the ticks itself, so the box clicked is already taken into account at the
    // unchanged position.
    RenderAt(state_.Store.CurrentPos);
}

// --- Navigation ----------------------------------------------------------------------------

void TForm1::startbtnClick() {
    RenderAt(0);
}

void TForm1::StepBackward(int32_t columns) {
    // A step is counted in screen columns, each `zoom` records wide: from 500, 20 columns at zoom
    // 4 lead to 420.
    const int32_t p = CheckedSub(state_.Store.CurrentPos, CheckedMul(columns, view_.zoom));
    // A step that would land at 0 or before is not taken at all: from 80, the same 20 columns at
    // zoom 4 change nothing. Position 0 is reached with the Start button.
    if (p >= 1) RenderAt(p);
}

void TForm1::StepForward(int32_t columns, bool stop_before_last) {
    const int32_t records = state_.Store.RecordCount;
    const int32_t p = CheckedAdd(state_.Store.CurrentPos, CheckedMul(columns, view_.zoom));
    // Past the limit the cursor goes to the end position, which equals the record count. With 1000
    // records a step that lands on 999 stays there for +20, but for +200, which stops before the
    // last record, it goes on to 1000.
    RenderAt(p < (stop_before_last ? records - 1 : records) ? p : records);
}

void TForm1::fastreverseClick() {
    StepBackward(200);
}

void TForm1::slowreverseClick() {
    StepBackward(20);
}

void TForm1::SSReverseClick() {
    StepBackward(1);
}

void TForm1::SSForwardClick() {
    // One column on stops at the last record and never reaches the end position.
    const int32_t p = CheckedAdd(state_.Store.CurrentPos, view_.zoom);
    if (p < state_.Store.RecordCount) RenderAt(p);
}

void TForm1::slowforwardClick() {
    StepForward(20, false);
}

void TForm1::fastforwardClick() {
    StepForward(200, true);
}

void TForm1::endbtnClick() {
    RenderAt(state_.Store.RecordCount);
}

void TForm1::runbtnClick() {
    // The scales are drawn again whether playback starts or stops.
    DrawScales();
    if (runtimer->isActive()) {
        runtimer->stop();
        runbtn->setText("RUN");
    } else {
        runtimer->start();
        runbtn->setText("STOP");
    }
}

void TForm1::runevt() {
    LogStore& store = state_.Store;
    if (store.CurrentPos < store.RecordCount) {
        store.CurrentPos = CheckedAdd(store.CurrentPos, CheckedMul(playback_step_, view_.zoom));
        RenderAt(store.CurrentPos);
    } else {
        // Playback ends on a tick of its own: the one that finds the cursor at or past the end
        // stops the timer and draws nothing.
        runtimer->stop();
        runbtn->setText("RUN");
    }
}

void TForm1::MARKListClick() {
    DrawScales();
    // The button is a toggle. The second press hides the list and draws the chart again, since it
    // was blacked out while the list was open.
    if (marklbox->isVisible()) {
        HideMarkList();
        RenderAt(state_.Store.CurrentPos);
        return;
    }
    // Blacks out the chart but not the panel or the strip. The scales fall inside the cleared area
    // and are drawn once more, and the clip stays set until EndEvent lifts it.
    canvas_.SetClip(0, 0, view_.layout.Right(), view_.layout.ClipBottom());
    canvas_.SetBrushColor(clBlack);
    canvas_.FillClip();
    DrawScales();
    marklbox->show();
    marklbox->setFocus();
}

void TForm1::HideMarkList() {
    // Hidden with the focus, the list would pass it to the next button, and Space press that.
    setFocus(Qt::OtherFocusReason);
    marklbox->hide();
}

void TForm1::marklboxClick() {
    const int row = marklbox->CurrentRow();
    if (row < 0) return;
    // The list has no more rows than the store has marks, so a current row is a valid index here.
    // The position is read before the list is hidden.
    const int32_t p = state_.Store.MarkPositions[row];
    HideMarkList();
    DrawScales();
    RenderAt(p);
}

void TForm1::wheelEvent(QWheelEvent* e) {
    // Over the panel the wheel is not accepted and does not move the chart.
    if (e->position().y() >= buttonbox->y()) return;
    e->accept();
    if (marklbox->isVisible()) {  // the shown list scrolls instead of the chart behind it
        // The position is relative to this window, so the event is built anew in the coordinates
        // of the list's viewport. The viewport is what takes a scroll area's wheel events.
        QWheelEvent scroll(marklbox->viewport()->mapFrom(this, e->position()), e->globalPosition(),
                           e->pixelDelta(), e->angleDelta(), e->buttons(), e->modifiers(),
                           e->phase(), e->inverted());
        QApplication::sendEvent(marklbox->viewport(), &scroll);
        return;
    }
    StepByWheel(e);
}

void TForm1::StepByWheel(QWheelEvent* e) {
    // One notch of a common wheel is 120 units, while touchpads send less at a time, so the rest
    // is carried over: three turns of 50 make one step and leave 30, and a single 240 makes two
    // steps.
    wheel_delta_ += e->angleDelta().y();
    // Turning away from the user is positive: it steps back in the log, or zooms in with Ctrl
    // held. The event that completes the notch decides which of the two happens.
    const bool zoom = e->modifiers() & Qt::ControlModifier;
    for (; wheel_delta_ >= 120; wheel_delta_ -= 120) {
        if (zoom) {
            Handle(&TForm1::ZoomInKey);
        } else {
            PressIfShown(slowreverse);
        }
    }
    for (; wheel_delta_ <= -120; wheel_delta_ += 120) {
        if (zoom) {
            Handle(&TForm1::ZoomOutKey);
        } else {
            PressIfShown(slowforward);
        }
    }
}

void TForm1::mousePressEvent(QMouseEvent* e) {
    FocusWindow();  // the shown mark list keeps it
    const QPoint at = e->position().toPoint();
    // Left of kTraceLeft lie the scales, and from the panel's top down the controls; a press in
    // either place only moves the focus.
    if (e->button() != Qt::LeftButton || at.x() < kTraceLeft || at.y() >= buttonbox->y()) return;
    clicked_x_ = at.x();
    if (e->modifiers() & Qt::ShiftModifier) {
        Handle(&TForm1::CursorBClickedHandler);
    } else {
        Handle(&TForm1::ChartClickedHandler);
    }
}

void TForm1::keyPressEvent(QKeyEvent* e) {
    // The shown mark list owns the chart's place: nothing zooms or clears behind it.
    const bool chart_shown = !marklbox->isVisible();
    switch (e->key()) {
        // Plus and equals, and minus and underscore, share a key on common keyboards, so zooming
        // works with or without Shift.
        case Qt::Key_Plus:
        case Qt::Key_Equal:
            if (chart_shown) Handle(&TForm1::ZoomInKey);
            return;
        case Qt::Key_Minus:
        case Qt::Key_Underscore:
            if (chart_shown) Handle(&TForm1::ZoomOutKey);
            return;
        case Qt::Key_Escape:
            if (chart_shown) Handle(&TForm1::ClearCursorBKey);
            return;
        default:
            QWidget::keyPressEvent(e);
    }
}

void TForm1::mouseDoubleClickEvent(QMouseEvent* e) {
    // The press that began the double click already moved the cursor; this one does not again.
    e->accept();
}

void TForm1::contextMenuEvent(QContextMenuEvent* e) {
    if (e->pos().y() >= buttonbox->y()) return;
    e->accept();
    auto* menu = new QMenu(this);
    // popup() returns while the menu is still open, so the menu lives on the heap and deletes
    // itself once closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* action = menu->addAction(QString::fromUtf8(kExportCsvCaption));
    // An export needs the path as well as the store, because the path is handed to ExportShownLog.
    action->setEnabled(state_.Store.LogLoaded && !loaded_path_.empty());
    connect(action, &QAction::triggered, this, [this] { Handle(&TForm1::ExportCsvClick); });
    QAction* cell_table = menu->addAction(QString::fromUtf8("Cell table\u2026"));
    cell_table->setEnabled(state_.Store.LogLoaded);
    connect(cell_table, &QAction::triggered, this, [this] { Handle(&TForm1::CellTableClick); });
    menu->popup(e->globalPos());
}

void TForm1::ExportCsvClick() {
    ExportShownLog(state_.Store, state_.Marks, loaded_path_);
}

void TForm1::CellTableClick() {
    if (!state_.Store.LogLoaded) return;
    if (!cell_table_) {
        cell_table_ = new CellTableWindow(
            state_.Store,
            [this](int32_t record) {
                RenderAt(record);
                EndEvent();
            },
            this);
        // The table is made on first use, perhaps long after the load, so it is told of the log
        // and the cursor range here; later loads tell it themselves.
        cell_table_->LogChanged();
        ShowCursorRange();
    }
    cell_table_->show();
    // The window may already be open behind others, where show() alone would not bring it forward.
    cell_table_->raise();
    cell_table_->activateWindow();
}

void TForm1::ChartClickedHandler() {
    ChartClick(clicked_x_);
}

void TForm1::ChartClick(int x) {
    const LogStore& store = state_.Store;
    if (!store.LogLoaded) return;
    // The column is turned into a record relative to the present cursor, so the same column means
    // another record after each move.
    RenderAt(RecordAtColumn(store.CurrentPos, x, store.RecordCount, view_));
}

void TForm1::FormPaint() {
    RenderAt(state_.Store.CurrentPos);
}

}  // namespace velko

// --- The overview strip and the playback speed --------------------------------------------

namespace velko {

void TForm1::CreateOverview() {
    overview = new OverviewWidget(this);
    overview->setObjectName("overview");
    overview->setGeometry(0, kOverviewTop, kClientWidth, kOverviewHeight);
    SetBackgroundColor(overview, clBlack);
    SetFontColor(overview, clWhite);
    overview->hide();
    overview->Pressed = [this](int x) { OverviewPress(x); };
    // The strip accepts its wheel events itself, so they would not reach this window's wheelEvent.
    // They are passed on directly and share its leftover of partial notches.
    overview->Wheeled = [this](QWheelEvent* e) { StepByWheel(e); };
    overview->TipAt = [this](int x) {
        return ShownText(OverviewTipAt(state_.Store, x, view_.layout.width));
    };
    controls_.push_back(overview);

    const std::pair<Qt::Key, void (TForm1::*)()> keys[] = {
        {Qt::Key_BracketRight, &TForm1::SpeedUpKey},
        {Qt::Key_BracketLeft, &TForm1::SpeedDownKey},
    };
    for (const auto& [key, handler] : keys) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, h = handler] {
            // The speed keys work only once the RUN button is shown, which means after a load.
            if (runbtn->isVisible()) Handle(h);
        });
    }
}

void TForm1::DrawOverviewStrip() {
    if (!state_.Store.LogLoaded) return;
    const std::string speed = PlaybackSpeedText(playback_step_);
    // Image() may just have replaced the picture after a resize, and this drawing fills it again.
    // The speed text is also set as the strip's caption, which the snapshot report reads.
    DrawOverview(overview->Image(), overview_spans_, state_.Store.CurrentPos, speed, view_);
    overview->SetCaption(ShownText(speed));
    overview->update();
}

void TForm1::OverviewPress(int x) {
    // Every move of a drag arrives here as well as the first press, so the cursor follows the
    // mouse along the strip.
    overview_x_ = x;
    Handle(&TForm1::OverviewClick);
}

void TForm1::OverviewClick() {
    const LogStore& store = state_.Store;
    if (!store.LogLoaded) return;
    RenderAt(RecordAtOverviewColumn(overview_x_, store.RecordCount, overview_spans_.columns));
}

void TForm1::SpeedUpKey() {
    playback_step_ = FasterPlaybackStep(playback_step_);
    // Only the strip shows the speed, so the chart is left alone. A running playback picks up the
    // new step at its next tick.
    DrawOverviewStrip();
}

void TForm1::SpeedDownKey() {
    playback_step_ = SlowerPlaybackStep(playback_step_);
    DrawOverviewStrip();
}

}  // namespace velko

// --- Trace bindings: the channel menu of each trace check box -------------------------------

namespace velko {

bool TForm1::TakeBindings(const TraceBindings& bindings) {
    // Compared before the assignment. The answer tells LoadLogFile whether the margin must be
    // cleared, and BindingsChosen whether there is anything to do.
    const bool changed = bindings != bindings_;
    bindings_ = bindings;
    ShowBindingTips();
    return changed;
}

// Puts the fixed tooltip back on slots that are seeds or have no channel, which also removes the
// cursor B line ApplyFrame may have added to it.
void TForm1::ShowBindingTips() {
    // A bound slot's readout writes its own.
    for (const ChannelSpec& spec : kChannels)
        if (bindings_[size_t(spec.id)].seed || bindings_[size_t(spec.id)].channel < 0)
            ChannelBox(spec.id)->setToolTip(spec.check_box.tooltip);
}

void TForm1::ClearMargin() {
    canvas_.SetClip(0, 0, kTraceLeft, view_.layout.ClipBottom());
    canvas_.SetBrushColor(clBlack);
    canvas_.FillClip();
    // Without this the drawing that follows would be confined to the margin.
    canvas_.ClearClip();
}

void TForm1::SetBindings(const TraceBindings& bindings) {
    pending_bindings_ = bindings;
    Handle(&TForm1::BindingsChosen);
}

void TForm1::BindingsChosen() {
    LogStore& store = state_.Store;
    // Worked out before TakeBindings overwrites the old bindings, so that the overview is rebuilt
    // only when its own slot changed.
    const bool rpm_changed =
        pending_bindings_[size_t(Channel::Rpm)] != bindings_[size_t(Channel::Rpm)];
    // Choosing what is already set ends here, with nothing saved and nothing redrawn.
    if (!TakeBindings(pending_bindings_)) return;
    if (RemembersBindings) WriteKeptBindings(store, KeptOf(store, bindings_));
    if (!store.LogLoaded) return;
    if (rpm_changed)
        overview_spans_ = BuildOverview(store, view_.layout.width, bindings_[size_t(Channel::Rpm)]);
    ClearMargin();
    DrawScales();
    // The shown mark list keeps the chart black behind it.
    if (marklbox->isVisible()) return;
    RenderAt(store.CurrentPos);
}

void TForm1::ShowChannelMenu(Channel slot, const QPoint& global) {
    const LogStore& store = state_.Store;
    if (!store.LogLoaded) return;
    // At most one channel menu is open at a time.
    if (channel_menu_) channel_menu_->close();
    auto* menu = new ChannelMenu(
        store,
        [this, slot](int32_t channel) {
            // The bindings are copied when an entry is chosen, not when the menu opens, so changes
            // to other slots in the meantime are kept.
            TraceBindings bindings = bindings_;
            bindings[size_t(slot)] = BoundTo(state_.Store, channel);
            SetBindings(bindings);
        },
        this);
    menu->setObjectName("channelmenu");
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const TraceBinding& binding = bindings_[size_t(slot)];
    QAction* by_default = menu->AddLeading("Default", [this, slot] {
        TraceBindings bindings = bindings_;
        bindings[size_t(slot)] = DefaultTraceBinding(state_.Store, slot);
        SetBindings(bindings);
    });
    by_default->setCheckable(true);
    by_default->setChecked(IsDefault(store, slot, binding));
    // One entry at most is ticked: "Default" when the slot has its default binding, otherwise the
    // bound channel if the menu lists it.
    if (!by_default->isChecked() && !binding.seed) {
        if (QAction* entry = menu->Entry(binding.channel)) {
            entry->setCheckable(true);
            entry->setChecked(true);
        }
    }
    menu->AddTrailing("Default channels",
                      [this] { SetBindings(DefaultTraceBindings(state_.Store)); });
    QAction* scale = menu->AddTrailing("Scale\u2026", [this, slot] { AskSlotScale(slot); });
    // A scale needs a channel. A seed slot can have one only if the log offers its default
    // channel, the one AskSlotScale would bind.
    scale->setEnabled(binding.seed ? DefaultChannel(store, slot) >= 0 : binding.channel >= 0);
    channel_menu_ = menu;
    menu->popup(global);
}

ChannelMenu* TForm1::ShownChannelMenu() const {
    return channel_menu_ && channel_menu_->isVisible() ? channel_menu_.data() : nullptr;
}

void TForm1::AskSlotScale(Channel slot) {
    const LogStore& store = state_.Store;
    TraceBinding binding = bindings_[size_t(slot)];
    // A seed draws its own y function; on a scale it draws its channel instead.
    if (binding.seed) binding = BoundTo(store, DefaultChannel(store, slot));
    if (binding.channel < 0) return;
    const QString title = "Scale of " + ShownText(binding.name);
    const std::optional<Scale> scale = AskScale(this, title, binding.scale);
    if (!scale) return;
    binding.scale = *scale;
    binding.explicit_scale = true;
    // Copied after the dialog has closed, so that only this slot differs from the bindings in
    // force by then.
    TraceBindings bindings = bindings_;
    bindings[size_t(slot)] = binding;
    SetBindings(bindings);
}

}  // namespace velko

// --- Zoom, the window's size and the second cursor ------------------------------------------

namespace velko {

int32_t TForm1::WholeLogZoomNow() const {
    return WholeLogZoom(state_.Store.RecordCount, view_.layout.TraceColumns());
}

void TForm1::ZoomInKey() {
    // Zoom is the number of records per column, so zooming in halves it: 3 becomes 1, and 1
    // becomes 0, which SetZoom raises to 1 again.
    SetZoom(int64_t(view_.zoom) / 2);
}

void TForm1::ZoomOutKey() {
    // Doubled in 64 bits, because a zoom of 1073741824 times 2 no longer fits in 32.
    SetZoom(int64_t(view_.zoom) * 2);
}

void TForm1::SetZoom(int64_t zoom) {
    if (!state_.Store.LogLoaded) return;
    // The upper limit is the zoom for the whole log and need not be a power of two: with a limit
    // of 48, zooming out from 32 stops at 48, and zooming in from there gives 24.
    const int32_t z = int32_t(std::clamp<int64_t>(zoom, 1, WholeLogZoomNow()));
    if (z == view_.zoom) return;
    view_.zoom = z;
    RenderAt(state_.Store.CurrentPos);
}

void TForm1::CursorBClickedHandler() {
    CursorBClick(clicked_x_);
}

void TForm1::CursorBClick(int x) {
    const LogStore& store = state_.Store;
    if (!store.LogLoaded || store.RecordCount <= 0) return;
    // A second click on cursor B's own column takes it away. Columns are compared, not records,
    // because above zoom 1 several records share a column and the click could not name the exact
    // one.
    if (cursor_b_ && view_.ColumnOf(store.CurrentPos, *cursor_b_) == x) {
        SetCursorB(std::nullopt);
    } else {
        const int32_t record = RecordAtColumn(store.CurrentPos, x, store.RecordCount, view_);
        // A click past the last record can give the end position, which is no record. Cursor B has
        // to stand on a real one, so with 1000 records it goes no further than 999.
        SetCursorB(std::min(record, store.RecordCount - 1));
    }
    if (!marklbox->isVisible()) RenderAt(store.CurrentPos);
}

void TForm1::ClearCursorBKey() {
    if (!cursor_b_) return;
    SetCursorB(std::nullopt);
    RenderAt(state_.Store.CurrentPos);
}

void TForm1::SetCursorB(std::optional<int32_t> record) {
    cursor_b_ = record;
    // Without cursor B, ApplyFrame no longer touches the tooltips of unbound slots, so their extra
    // line is removed here.
    if (!record) ShowBindingTips();
    ShowCursorRange();
}

void TForm1::ShowCursorRange() {
    if (!cell_table_) return;
    const LogStore& store = state_.Store;
    std::optional<RecordRange> range;
    if (cursor_b_ && store.RecordCount > 0) {
        // The main cursor may stand at the end position and then counts as the last record. The
        // range has its lower end first whichever cursor is ahead: with 1000 records, the cursor
        // at 1000 and B at 40 give 40 to 999.
        const int32_t a = std::min(store.CurrentPos, store.RecordCount - 1);
        range = RecordRange{std::min(a, *cursor_b_), std::max(a, *cursor_b_)};
    }
    cell_table_->SetCursorRange(range);
}

void TForm1::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    ApplyLayout();
}

void TForm1::ApplyLayout() {
    const ChartLayout layout{std::max(width(), kClientWidth), std::max(height(), kClientHeight)};
    // Nothing is done when both the layout and the image already have this size, so the drawn
    // picture is not thrown away without need.
    if (layout == view_.layout && image_.width() == layout.width &&
        image_.height() == layout.height)
        return;
    view_.layout = layout;
    canvas_.Flush();  // no painter may hold the old image
    // The new image is assigned into the same member, so the pointer the canvas was built with
    // stays good.
    image_ = QImage(layout.width, layout.height, QImage::Format_RGB32);
    image_.fill(QColor::fromRgb(clBlack));
    buttonbox->move(0, layout.PanelTop());
    overview->setGeometry(0, layout.OverviewTop(), layout.width, kOverviewHeight);
    // The new image is black, so a loaded log is drawn again at once. Without one the black area
    // is all there is to show.
    if (state_.Store.LogLoaded) Handle(&TForm1::LayoutChanged);
    update();
}

void TForm1::LayoutChanged() {
    const LogStore& store = state_.Store;
    // A wider window shows the whole log at a smaller zoom, so the present zoom can be above the
    // new limit and is brought down to it.
    view_.zoom = std::min(view_.zoom, WholeLogZoomNow());
    // The strip's data is built for a given width in columns, so it has to be made again before
    // anything draws the strip.
    overview_spans_ = BuildOverview(store, view_.layout.width, bindings_[size_t(Channel::Rpm)]);
    DrawScales();
    if (marklbox->isVisible()) {  // the shown list keeps the chart black behind it
        DrawOverviewStrip();
        return;
    }
    RenderAt(store.CurrentPos);
}

}  // namespace velko
