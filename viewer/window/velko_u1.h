// The viewer's main window Form1: its controls, its handlers and the backing image of the chart.
#pragma once

#include <QCheckBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "platform/gui/canvas.h"
#include "platform/widgets/open_dialog.h"
#include "viewer/chart/chart.h"
#include "viewer/core/chart_geometry.h"
#include "viewer/core/log_loader.h"
#include "viewer/core/overview.h"
#include "viewer/core/playback_speed.h"
#include "viewer/core/trace_bindings.h"
#include "viewer/core/trace_summary.h"
#include "viewer/core/viewer_state.h"
#include "viewer/window/channel_menu.h"
#include "viewer/window/mark_list_box.h"
#include "viewer/window/overview_widget.h"

namespace velko {

class CellTableWindow;

class TForm1 : public QWidget {
  public:
    explicit TForm1(ViewerState& state, QWidget* parent = nullptr);
    ~TForm1() override;

    // Controls, by the names the handlers use.
    QGroupBox* buttonbox;
    QLabel* RUNNING;
    QLabel* warmup;
    QLabel* afterstart;
    QLabel* accel;
    QLabel* engbits;
    QLabel* cranking;
    QLabel* decel;
    QLabel* ebit7;
    QLabel* ebit8;
    QPushButton* fastreverse;
    QPushButton* slowreverse;
    QPushButton* slowforward;
    QPushButton* quit;
    QPushButton* openlog;
    QPushButton* fastforward;
    QPushButton* SSReverse;
    QPushButton* SSForward;
    QCheckBox* rpmcb;
    QCheckBox* mapcb;
    QCheckBox* pw1cb;
    QCheckBox* o2cb;
    QCheckBox* ve1cb;
    QCheckBox* tpscb;
    QCheckBox* matcb;
    QCheckBox* seclcb;
    QCheckBox* cltcb;
    QCheckBox* egocor;
    QCheckBox* dc1cb;
    QCheckBox* dc2cb;
    QCheckBox* ve2cb;
    QCheckBox* pw2cb;
    QPushButton* MARKList;
    QPushButton* startbtn;
    QPushButton* endbtn;
    QPushButton* runbtn;
    MarkListBox* marklbox;
    platform::OpenDialogSettings OpenDialog1;
    QTimer* runtimer;
    // The whole log under the control panel; shown with the navigation buttons.
    OverviewWidget* overview;

    // Every control in declaration order, for reports and tests.
    const std::vector<QObject*>& Controls() const { return controls_; }

    // Handlers; each runs inside the error guard when bound to its event.
    void openlogClick();
    void quitClick();
    void rpmcbClick();
    void mapcbClick();
    void pw1cbClick();
    void o2cbClick();
    void ve1cbClick();
    void tpscbClick();
    void matcbClick();
    void seclcbClick();
    void cltcbClick();
    void egocorClick();
    void dc1cbClick();
    void startbtnClick();
    void fastreverseClick();
    void slowreverseClick();
    void SSReverseClick();
    void SSForwardClick();
    void slowforwardClick();
    void fastforwardClick();
    void endbtnClick();
    void runbtnClick();
    void runevt();
    void MARKListClick();
    void marklboxClick();
    void FormPaint();
    // A click in the trace area at column x: the first record of that column, kept within the log.
    void ChartClick(int x);
    void ChartClickedHandler();
    // A Shift + click at column x: the second cursor on the first record of that column, or off
    // when it lies in that column already.
    void CursorBClick(int x);
    void CursorBClickedHandler();
    // Escape: the second cursor off.
    void ClearCursorBKey();
    // The second cursor's record, while it is set.
    std::optional<int32_t> CursorB() const { return cursor_b_; }
    // `+` and `-` (Ctrl + wheel): z doubled or halved around the cursor, within 1 ... the zoom
    // that shows the whole log.
    void ZoomInKey();
    void ZoomOutKey();
    // The chart's layout at the window's size, and its zoom.
    const ChartView& View() const { return view_; }
    // Opens the file last dropped on the window.
    void FormDragDrop();
    // "Export CSV…" on the chart's menu: the loaded log to a file the save dialog asks for.
    void ExportCsvClick();
    // A press or drag on the overview strip at column x: the record there, through the guard.
    void OverviewPress(int x);
    void OverviewClick();
    // `T` or the chart's menu: shows the cell table window, made at first use.
    void CellTableClick();
    // The cell table window once it was opened, else null.
    CellTableWindow* CellTable() const { return cell_table_; }
    // `]` and `[`: the next larger or smaller playback step.
    void SpeedUpKey();
    void SpeedDownKey();
    // Records each playback tick advances.
    int32_t PlaybackStep() const { return playback_step_; }
    // The overview strip's columns for the log loaded last.
    const OverviewSpans& Overview() const { return overview_spans_; }

    void DrawScales();
    void RenderAt(int32_t p);

    // Runs openlogClick the first time the window becomes active, and never again; true when
    // this call ran it.
    bool FirstActivation();
    // Runs one handler as an event would: inside the error guard, then the end of the event
    // (the canvas lets go of its clip and the image goes to the screen).
    void Handle(void (TForm1::*handler)());

    ViewerState& State() { return state_; }
    // The status line whole, as the loads wrote it; the title may show its path elided.
    const std::string& StatusText() const { return status_; }
    // The backing image with everything drawn so far.
    const QImage& ChartImage();
    platform::Canvas& ChartCanvas() { return canvas_; }

    // The channels whose check boxes are ticked now.
    TickedChannels Ticked() const;
    // How loads read files; tests set a hook between the passes or small pass sizes here.
    LoadOptions LogLoadOptions;
    QCheckBox* ChannelBox(Channel channel) const { return channel_boxes_[size_t(channel)]; }
    QLabel* IndicatorLabel(Indicator indicator) const {
        return indicator_labels_[size_t(indicator)];
    }

    // What each trace slot draws; set at every load to the log's defaults, or to what the user's
    // settings kept for its columns.
    const TraceBindings& Bindings() const { return bindings_; }
    // Binds the slots anew, as a choice in the channel menu does: the user's settings keep them,
    // the margin is drawn again from black and the chart redrawn at CurrentPos. Runs in the guard.
    void SetBindings(const TraceBindings& bindings);
    // Whether loads read the kept bindings and changes write them; snapshot mode sets it false.
    bool RemembersBindings = true;
    // The channel menu of a trace check box, as a right-click opens it at `global`; nothing while
    // no log is loaded. The menu shown now, or null.
    void ShowChannelMenu(Channel slot, const QPoint& global);
    ChannelMenu* ShownChannelMenu() const;
    // "Scale…" of `slot`'s menu: asks for the scale and binds the slot on it.
    void AskSlotScale(Channel slot);

  protected:
    bool event(QEvent* e) override;
    // A press on any control gives the keyboard focus back to the window (see FocusWindow).
    bool eventFilter(QObject* watched, QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void changeEvent(QEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

  private:
    void CreateControls();
    // The keys that press the navigation buttons while they are shown.
    void CreateKeys();
    // Presses `button` as a click would, when it is shown.
    void PressIfShown(QPushButton* button);
    // The overview strip, its handlers and the speed keys.
    void CreateOverview();
    // Redraws the strip at CurrentPos with the current speed; nothing while no log is loaded.
    void DrawOverviewStrip();
    // Steps as the wheel turned: -20 or +20 columns a notch; with Ctrl, zooms in or out instead.
    void StepByWheel(QWheelEvent* e);
    // Moves the cursor `columns` columns (× z records), as the step buttons do: backward only
    // while that stays at record 1 or later; forward to at most the end.
    void StepBackward(int32_t columns);
    void StepForward(int32_t columns, bool stop_before_last);
    // z set to `zoom` within its limits; the chart and strip drawn again.
    void SetZoom(int64_t zoom);
    // The zoom that shows the whole log at the window's width.
    int32_t WholeLogZoomNow() const;
    // What RenderAt draws beside the log.
    ChartScene Scene();
    // The second cursor set or cleared: the cell table's range follows.
    void SetCursorB(std::optional<int32_t> record);
    // The window's size into the layout: the backing image, the panel and the strip follow.
    void ApplyLayout();
    // The handler of a new layout: the strip's columns anew, the scales and the chart drawn.
    void LayoutChanged();
    // Step one of every open: numbers with a point from here on, and the dialog set up.
    void BeginLoad();
    // Loads `path` and shows what the load left: nothing changes when the old log stays.
    void LoadLogFile(const std::string& path);
    // The readouts and indicators of a drawn frame onto their controls; then its error, if any.
    void ApplyFrame(const Frame& frame);
    // Draws the current position again, after a check box changed.
    void Redraw();
    void SetStatus(const std::string& text);
    // The handler of SetBindings, with pending_bindings_.
    void BindingsChosen();
    // Takes `bindings` and their slots' tooltips; true when any slot changed.
    bool TakeBindings(const TraceBindings& bindings);
    // Black over the scale margin, before DrawScales draws changed bindings.
    void ClearMargin();
    // The tooltips of the slots whose readouts do not set theirs.
    void ShowBindingTips();
    // The records between the cursors to the cell table, while the second cursor is set.
    void ShowCursorRange();
    // Hides the mark list and gives its focus to the window.
    void HideMarkList();
    // The keyboard focus to the window itself, where Space plays and stops and no control shows
    // a focus frame; to the mark list instead while it is shown, as it owns the moving keys.
    void FocusWindow();
    void EndEvent();

    ViewerState& state_;
    QImage image_;
    platform::Canvas canvas_;
    std::vector<QObject*> controls_;
    std::array<QCheckBox*, kChannelCount> channel_boxes_{};
    std::array<QLabel*, kIndicatorCount> indicator_labels_{};
    std::string status_;
    std::string
        last_log_folder_;  // of the log last shown, whole or in part; the Open dialog starts there
    std::string dropped_path_;
    // The log the store holds, for the export.
    std::string loaded_path_;
    bool activated_ = false;
    int wheel_delta_ = 0;  // eighths of a degree not yet turned into a step
    int clicked_x_ = 0;
    ChartView view_;
    std::optional<int32_t> cursor_b_;
    TraceSummaries summaries_;
    bool was_minimized_ = false;
    OverviewSpans overview_spans_;
    int32_t playback_step_ = kNormalPlaybackStep;
    int overview_x_ = 0;  // column of the last press on the strip
    // A window of its own that closes with this one.
    CellTableWindow* cell_table_ = nullptr;
    TraceBindings bindings_;
    TraceBindings pending_bindings_;
    QPointer<ChannelMenu> channel_menu_;
};

}  // namespace velko
