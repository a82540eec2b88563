#include "qtdialogs.h"

#include <QApplication>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace folio {

QStringList QtNameFilters(const QString &filter)
{
    // Qt reads the patterns of an entry from its last parenthesised, blank-separated list, and
    // HideNameFilterDetails hides exactly that list, so the label shows as it was given.
    QStringList out;
    const QStringList parts = filter.split(u'|');
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts.at(i + 1);
        patterns.replace(u';', u' ');
        out.append(parts.at(i) + QStringLiteral(" (") + patterns.simplified() + u')');
    }
    return out;
}

int FilterIndexOf(const QString &filter, const QString &selectedNameFilter)
{
    const QStringList full = QtNameFilters(filter);
    const QStringList parts = filter.split(u'|');
    for (qsizetype i = 0; i < full.size(); ++i)
        if (selectedNameFilter == full.at(i) || selectedNameFilter == parts.at(2 * i).simplified())
            return int(i) + 1;
    return 0;
}

InputBoxDialog::InputBoxDialog(const QString &caption, const QString &prompt, const QString &defaultText,
                               QWidget *parent)
    : QDialog(parent), m_default(defaultText)
{
    setWindowTitle(caption);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(prompt, this));
    m_edit = new QLineEdit(this);
    m_edit->setMaxLength(255);
    m_edit->setText(defaultText);
    m_edit->selectAll();
    layout->addWidget(m_edit);
    auto *buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton(QStringLiteral("キャンセル"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    setMinimumWidth(360);
}

QString InputBoxDialog::result() const { return QDialog::result() == QDialog::Accepted ? m_edit->text() : m_default; }

QString SuffixForEntry(const QString &filter, int index, const QString &defaultExt)
{
    // A name typed without extension takes the chosen entry's own extension (".txt" under the text
    // entry), as users expect; entries without one concrete extension fall back to the default.
    const QString first = filter.split(u'|').value(2 * index - 1).section(u';', 0, 0).trimmed();
    const QString ext = first.startsWith(u"*.") ? first.mid(2) : QString();
    const bool concrete = index > 0 && !ext.isEmpty() && !ext.contains(u'*') && !ext.contains(u'?');
    return concrete ? ext : defaultExt;
}

QtDialogSeam::QtDialogSeam(QString applicationTitle) : m_title(std::move(applicationTitle)) {}

namespace {
QWidget *dialogParent() { return QApplication::activeWindow(); }

// A picture preview beside the file list of Qt's own file dialog.
void addPicturePreview(QFileDialog &dialog)
{
    auto *grid = qobject_cast<QGridLayout *>(dialog.layout());
    if (!grid)
        return;
    auto *preview = new QLabel(&dialog);
    preview->setFixedSize(200, 200);
    preview->setAlignment(Qt::AlignCenter);
    preview->setFrameShape(QFrame::StyledPanel);
    grid->addWidget(preview, 1, grid->columnCount(), grid->rowCount() - 1, 1);
    QObject::connect(&dialog, &QFileDialog::currentChanged, preview, [preview](const QString &path) {
        QImageReader reader(path);
        reader.setAutoTransform(true);
        const QImage image = reader.read();
        preview->setPixmap(image.isNull()
                               ? QPixmap()
                               : QPixmap::fromImage(image.scaled(preview->size() - QSize(4, 4), Qt::KeepAspectRatio,
                                                                 Qt::SmoothTransformation)));
    });
}
} // namespace

QString TypedFileName(const QFileDialog &dialog)
{
    // The name field as it stands is one name: the dialog itself would read quotes as the syntax
    // of several names ("a" "b") and keep only a part of `quo"te.html`.
    const auto *edit = dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    if (!edit)
        return {};
    QString name = edit->text();
    if (name.isEmpty())
        return {};
    if (name == u'~' || name.startsWith(QStringLiteral("~/")))
        name = QDir::homePath() + name.mid(1);
    return QDir::cleanPath(QDir::isAbsolutePath(name) ? name : dialog.directory().absoluteFilePath(name));
}

namespace {
class JapaneseColumns final : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        static const char16_t *const names[] = {u"名前", u"サイズ", u"種類", u"更新日時"};
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 4)
            return QString::fromUtf16(names[section]);
        return QIdentityProxyModel::headerData(section, orientation, role);
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        const auto *files = qobject_cast<const QFileSystemModel *>(sourceModel());
        if (role != Qt::DisplayRole || !files || index.column() < 1 || index.column() > 3)
            return QIdentityProxyModel::data(index, role);
        const QModelIndex source = mapToSource(index);
        if (index.column() == 2) // the kinds of files come in the program's language; folders do not
            return files->isDir(source) ? QStringLiteral("フォルダー") : QIdentityProxyModel::data(index, role);
        const QLocale japanese(QLocale::Japanese, QLocale::Japan);
        if (index.column() == 3)
            return japanese.toString(files->lastModified(source), QStringLiteral("yyyy/MM/dd H:mm"));
        if (files->isDir(source))
            return QString();
        const qint64 bytes = files->size(source);
        if (bytes < 1024)
            return QStringLiteral("%1 バイト").arg(bytes);
        return japanese.formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
    }
};

// Wide enough at the default size to read a name, its size, its kind and its date.
void sizeColumns(QFileDialog &dialog)
{
    dialog.setViewMode(QFileDialog::Detail);
    dialog.resize(qMax(dialog.width(), 860), qMax(dialog.height(), 520));
    if (auto *tree = dialog.findChild<QTreeView *>(QStringLiteral("treeView"))) {
        QHeaderView *header = tree->header();
        header->setStretchLastSection(false);
        header->resizeSection(0, 300);
        header->resizeSection(1, 90);
        header->resizeSection(2, 160);
        header->resizeSection(3, 140);
    }
}

// Qt's file dialog, taking the typed name as one name also when it holds quotes (which the dialog
// would otherwise read as several names and refuse or cut).
class FileDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;
    void accept() override
    {
        const QString typed = TypedFileName(*this);
        if (!typed.contains(u'"'))
            return QFileDialog::accept();
        if (QFileInfo(typed).isDir()) { // as the dialog does: a folder is opened, not chosen
            setDirectory(typed);
            if (auto *edit = findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                edit->clear();
            return;
        }
        QDialog::accept();
    }
};
} // namespace

bool QtDialogSeam::executeFileDialog(TOpenDialog &d)
{
    FileDialog dialog(dialogParent());
    // Qt's own dialog, so the labels, the preview and the options behave the same everywhere.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setProxyModel(JapaneseFileColumns(&dialog));
    sizeColumns(dialog);
    const bool save = d.kind == TOpenDialog::Kind::Save;
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Neither kind insists that the named file exist. Saving asks before replacing a file, but only
    // once the default extension is on the name, so the dialog's own question (which would see the
    // name without it) is off.
    dialog.setFileMode(QFileDialog::AnyFile);
    if (save)
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (!d.Title.isEmpty())
        dialog.setWindowTitle(d.Title);
    const QStringList filters = QtNameFilters(d.Filter);
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        dialog.selectNameFilter(filters.value(d.FilterIndex - 1, filters.first()));
    }
    if (!d.InitialDir.isEmpty())
        dialog.setDirectory(d.InitialDir);
    if (!d.FileName.isEmpty())
        dialog.selectFile(d.FileName); // a full path also opens its folder
    if (d.kind == TOpenDialog::Kind::OpenPicture)
        addPicturePreview(dialog);

    QString name;
    for (;;) {
        if (dialog.exec() != QDialog::Accepted)
            return false;
        const QString typed = TypedFileName(dialog);
        const QStringList chosen = dialog.selectedFiles();
        if (typed.isEmpty() && chosen.isEmpty())
            return false;
        name = QDir::toNativeSeparators(typed.isEmpty() ? chosen.first() : typed);
        if (!d.DefaultExt.isEmpty() && !QFileInfo(name).fileName().contains(u'.'))
            name += u'.' + SuffixForEntry(d.Filter, FilterIndexOf(d.Filter, dialog.selectedNameFilter()), d.DefaultExt);
        // Another file is never replaced by mistake: a No goes back to the dialog.
        if (!save || !QFileInfo::exists(name) || confirmReplace(name))
            break;
    }
    d.FileName = name;
    if (const int index = FilterIndexOf(d.Filter, dialog.selectedNameFilter()); index > 0)
        d.FilterIndex = index;
    return true;
}

QAbstractProxyModel *JapaneseFileColumns(QObject *parent) { return new JapaneseColumns(parent); }

bool QtDialogSeam::executePrintDialog(QPrinter &printer)
{
    QPrintDialog dialog(&printer, dialogParent());
    dialog.setWindowTitle(QStringLiteral("印刷"));
    return dialog.exec() == QDialog::Accepted;
}

bool QtDialogSeam::confirmReplace(const QString &path)
{
    QMessageBox box(QMessageBox::Warning, m_title,
                    QStringLiteral("%1 は既に存在します。\n置き換えますか?").arg(QFileInfo(path).fileName()),
                    QMessageBox::Yes | QMessageBox::No, dialogParent());
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

bool QtDialogSeam::executeColorDialog(TColorDialog &d)
{
    const QColor initial(int(d.Color & 0xFF), int((d.Color >> 8) & 0xFF), int((d.Color >> 16) & 0xFF));
    const QColor chosen = QColorDialog::getColor(initial, dialogParent());
    if (!chosen.isValid())
        return false;
    d.Color = quint32(chosen.red()) | (quint32(chosen.green()) << 8) | (quint32(chosen.blue()) << 16);
    return true;
}

QString QtDialogSeam::inputBox(const QString &caption, const QString &prompt, const QString &defaultText)
{
    InputBoxDialog dialog(caption, prompt, defaultText, dialogParent());
    dialog.exec();
    return dialog.result();
}

void QtDialogSeam::showMessage(const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, m_title, text, QMessageBox::Ok, dialogParent());
    box.exec();
}

void QtDialogSeam::showError(const QString &text)
{
    QMessageBox box(QMessageBox::Critical, m_title, text, QMessageBox::Ok, dialogParent());
    box.exec();
}

int QtDialogSeam::askQuestion(const QString &text, const QStringList &buttons, int escapeIndex, int defaultIndex)
{
    QMessageBox box(QMessageBox::Question, m_title, text, QMessageBox::NoButton, dialogParent());
    QList<QAbstractButton *> added;
    for (const QString &caption : buttons)
        added.append(box.addButton(caption, QMessageBox::ActionRole));
    if (defaultIndex >= 0 && defaultIndex < added.size())
        box.setDefaultButton(qobject_cast<QPushButton *>(added.at(defaultIndex)));
    if (escapeIndex >= 0 && escapeIndex < added.size())
        box.setEscapeButton(added.at(escapeIndex));
    box.exec();
    const int chosen = int(added.indexOf(box.clickedButton()));
    return chosen >= 0 ? chosen : escapeIndex;
}

} // namespace folio
