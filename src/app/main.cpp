#include "japanese.h"
#include "qtdialogs.h"
#include "tform1.h"

#include <QApplication>
#include <csignal>
#include <memory>

int main(int argc, char **argv)
{
    // A write beyond the file size limit fails with an error that the save reports, instead of
    // ending the program with the unsaved page.
    std::signal(SIGXFSZ, SIG_IGN);
    // The browser engine shares its GL contexts with the widgets; this must precede the application.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationVersion(QStringLiteral("1.0.0.0"));
    // Before the window: the engine takes its language when the first page is made.
    folio::InstallJapaneseTranslations(app);

    const folio::Locations locations = folio::Locations::forRunningExecutable();
    folio::setDialogSeam(std::make_unique<folio::QtDialogSeam>(locations.ApplicationTitle()));

    auto form = std::make_unique<folio::TForm1>(locations);
    form->show();
    const int code = app.exec();
    form.reset(); // shut-down runs here, while the application still exists
    return code;
}
