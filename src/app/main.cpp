#include "japanese.h"
#include "qtdialogs.h"
#include "tform1.h"

#include <QApplication>
#include <QCommandLineParser>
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

    QCommandLineParser arguments;
    arguments.setApplicationDescription(QStringLiteral("HTML ページを見たままの形で編集します。"));
    arguments.addHelpOption();
    arguments.addVersionOption();
    arguments.addPositionalArgument(QStringLiteral("file"),
                                    QStringLiteral("開くページ (パスまたは file: URL)。2 つ目以降は開きません。"),
                                    QStringLiteral("[file]"));
    arguments.process(app);

    const folio::Locations locations = folio::Locations::forRunningExecutable();
    folio::setDialogSeam(std::make_unique<folio::QtDialogSeam>(locations.ApplicationTitle()));

    auto form = std::make_unique<folio::TForm1>(locations);
    form->show();
    form->OpenStartupFiles(arguments.positionalArguments());
    const int code = app.exec();
    form.reset(); // shut-down runs here, while the application still exists
    return code;
}
