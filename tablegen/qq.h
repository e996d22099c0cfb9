// The generator window: two voltage/ratio points, the linear table button, the two copy
// buttons, the folder to save in and Quit. Each table button writes velko_afr.txt in that
// folder (the working directory unless one was chosen), and a label says where and how many
// lines it wrote.
#pragma once

#include <QWidget>
#include <string>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TForm1 : public QWidget {
    Q_OBJECT

  public:
    explicit TForm1(QWidget* parent = nullptr);

    // The controls, named as the handlers and the object names know them.
    QLabel* Label3;
    QPushButton* Button2;
    QGroupBox* GroupBox1;
    QLineEdit* Highvolt;
    QLineEdit* Highafr;
    QLineEdit* Lowafr;
    QLineEdit* lowvolt;
    QLabel* Label1;
    QLabel* Label2;
    QPushButton* Button1;
    QPushButton* Button3;
    QPushButton* Button4;
    // "Wrote 257 lines to /full/path/velko_afr.txt" after a write; empty after a failure.
    QLabel* Label4;
    // "Save in…": chooses the folder the table buttons write in, kept for the next start.
    QPushButton* Button5;
    // "Save in: /full/path", the folder the table buttons write in.
    QLabel* Label5;

    // Linear table from the four entries; errors go to the error box.
    void Button1Click();
    // Ends the program.
    void Button2Click();
    // Copies wbo2.tbl over the table.
    void Button3Click();
    // Copies nbo2.tbl over the table.
    void Button4Click();
    // Asks for the folder to save in; a cancel keeps the one there was.
    void Button5Click();

  private:
    // Copies the ready-made table `name` over the table; errors go to the error box.
    void CopyClick(const char* name);
    // Takes `folder` (empty: the working folder) as the one to write in and shows it.
    void SetSaveFolder(const std::string& folder);

    std::string save_folder_;  // absolute, or empty for the working folder
};
