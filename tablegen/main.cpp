// velkotab: the generator window, or with arguments the window-less mode for scripts.
#include <QApplication>
#include <QCoreApplication>
#include <iostream>
#include <string>
#include <vector>

#include "tablegen/command_line.h"
#include "tablegen/qq.h"

int main(int argc, char** argv) {
    if (argc > 1) {
        // No display is needed here, so no widgets application.
        QCoreApplication app(argc, argv);
        tablegen::InitGenerator();
        return tablegen::RunCommandLine(std::vector<std::string>(argv + 1, argv + argc), std::cout,
                                        std::cerr);
    }
    QApplication app(argc, argv);
    tablegen::InitGenerator();
    TForm1 form;
    Form1 = &form;
    form.show();
    const int status = app.exec();
    Form1 = nullptr;
    return status;
}
