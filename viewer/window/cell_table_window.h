// The cell table window: X, Y and Z, their axes, the statistic, the minimum hits, the filters,
// the skip and the range between the cursors; the grid of the cells and the scatter plot of the
// same records. A click on either moves the chart's cursor; the cursor's cell is outlined.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "viewer/core/analysis_channels.h"
#include "viewer/core/cell_table.h"
#include "viewer/core/crew.h"
#include "viewer/core/scatter.h"

namespace velko {

enum class TableChannel { X, Y, Z };

// The scatter plot's picture at the widget's size; a press reports where it was.
class ScatterView : public QWidget {
  public:
    explicit ScatterView(QWidget* parent) : QWidget(parent) {}
    std::function<void()> on_resize;
    std::function<void(QPoint)> on_press;
    QImage image;

  protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
};

class CellTableWindow : public QWidget {
  public:
    // Reads `store`, the viewer's log; `move_cursor` draws the chart at a record.
    CellTableWindow(const LogStore& store, std::function<void(int32_t)> move_cursor,
                    QWidget* parent = nullptr);
    ~CellTableWindow() override;

    // A new log: its default channels and axes, no filters, the grid and the plot anew.
    void LogChanged();
    // The chart's cursor is at `record`: the outline goes to its cell.
    void CursorMoved(int32_t record);
    // The records between the cursors, or none while the second cursor is not set (the box is
    // then disabled).
    void SetCursorRange(std::optional<RecordRange> range);

    QPushButton* x_channel;
    QPushButton* y_channel;
    QPushButton* z_channel;
    QLineEdit* x_axis_edit;
    QLineEdit* y_axis_edit;
    QComboBox* stat_box;
    QSpinBox* min_hits_box;
    QSpinBox* skip_box;
    QCheckBox* between_box;
    QListWidget* filter_list;
    QLineEdit* filter_edit;
    QPushButton* add_filter;
    QPushButton* remove_filter;
    QTabWidget* tabs;
    QTableWidget* grid;
    ScatterView* scatter;
    QPushButton* copy_button;
    QPushButton* save_button;
    QLabel* summary;
    QLabel* message;

    // The channel menu of X, Y or Z: an entry "name [units]" for each channel of the log.
    QMenu* ChannelMenu(TableChannel which) const;

    // Handlers; each runs inside the error guard when bound to its event.
    void ChooseChannel(TableChannel which, size_t channel);
    void AxisEdited(TableChannel which);
    void AddFilterClick();
    void RemoveFilterClick();
    void CopyClick();
    void SaveClick();
    // A click on the grid's cell at (row, column): the next record of that cell after the
    // cursor, going round.
    void GridClick(int row, int column);
    // A click on the scatter plot at `at`: the nearest counted record.
    void ScatterClick(QPoint at);

    const CellTable& Table() const { return table_; }
    const std::vector<std::vector<ShownCell>>& Shown() const { return shown_; }
    const RecordSelection& Selection() const { return selection_; }
    const std::vector<double>& XAxis() const { return x_axis_; }
    const std::vector<double>& YAxis() const { return y_axis_; }
    // The outlined cell, by grid row (highest Y first) and column.
    std::optional<std::pair<int, int>> OutlinedCell() const { return outlined_; }
    // The text Copy puts on the clipboard.
    std::string CopyText() const;

  private:
    void CreateControls();
    void FillChannelMenus();
    AnalysisChannel& ChannelOf(TableChannel which);
    void SetAxisText(TableChannel which);
    // The selection from the controls, then the table or the plot of the tab shown.
    void Recompute();
    void ShowGrid();
    void RenderScatter();
    void Outline(std::optional<std::pair<int, int>> cell);
    void Say(const std::string& text);

    const LogStore& store_;
    std::function<void(int32_t)> move_cursor_;
    Crew crew_;
    std::vector<AnalysisChannel> channels_;
    std::array<QMenu*, 3> menus_{};
    RecordSelection selection_;
    std::vector<double> x_axis_;
    std::vector<double> y_axis_;
    std::optional<RecordRange> cursor_range_;
    CellTable table_;
    std::vector<std::vector<ShownCell>> shown_;
    std::optional<std::pair<int, int>> outlined_;
    bool filling_ = false;  // the controls are being set from the state: no recompute
};

}  // namespace velko
