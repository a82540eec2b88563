// The window's layout: places, sizes, captions, hints and looks, at the designed size and resized,
// in both modes. The suite also runs with QT_SCALE_FACTOR 2 and 1.5: places and sizes stay the same
// in device-independent pixels, and the pictures are drawn for the screen's pixel ratio.

#include "app/toolbarpictures.h"
#include "appfixture.h"

#include <QComboBox>
#include <QMenu>
#include <QScrollBar>
#include <QTest>

using namespace folio;
using folio::test::AppFixture;
// Checks one running window against tables of expected places, captions and colours, and compares
// its pictures with fresh renderings. The tests share a single fixture and window, so size and
// mode carry over from one row or test to the next; those that depend on either set it first
// through setMode or resize. Expected rectangles are in device-independent pixels, while grabbed
// images are examined in device pixels. Declaring the metatype lets a Picture travel through a
// test data column.
Q_DECLARE_METATYPE(folio::pictures::Picture)

class TestAppLayout : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void geometry_data();
    void geometry();
    void buttons_data();
    void buttons();
    void navigationBarCoversToolbar();
    void styleList();
    void looks();
    void picturesForScreen_data();
    void picturesForScreen();
    void iconForScreen();

private:
    // Owns the application under test; form points to the window it started and is valid only
    // until fx is reset.
    std::unique_ptr<AppFixture> fx;
    TForm1 *form = nullptr;
    // Brings the window into the wanted mode, whatever the mode before. Panel2 is shown only in
    // link mode, so Panel2 hidden while linkMode is true means the wrong mode and one toggle; if
    // the two differ, nothing is clicked.
    void setMode(bool linkMode)
    {
        if (form->Panel2->isHidden() == linkMode)
            form->SpeedButton17Click();
        QCOMPARE(form->Panel2->isHidden(), !linkMode);
    }
};

void TestAppLayout::initTestCase()
{
    fx = std::make_unique<AppFixture>();
    form = &fx->start();
    QCOMPARE(form->size(), QSize(1210, 800)); // the client area as designed
}

// The window goes with the fixture, so form must not be used after this.
void TestAppLayout::cleanupTestCase() { fx.reset(); }

// The toolbar takes 35 pixels at the top and the source pane 136 at the bottom; the browser gets
// the rest. At height 800 that is 800 - 35 - 136 = 629 in edit mode, and 800 - 35 = 765 in link
// mode, where the pane is hidden. The last row repeats the first to show that growing and
// shrinking leave nothing behind, and it hands the designed size on to the later tests.
void TestAppLayout::geometry_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("linkMode");
    QTest::addColumn<QRect>("browser");
    QTest::addColumn<QRect>("memo"); // null while hidden
    QTest::newRow("designed, edit mode") << QSize(1210, 800) << false << QRect(0, 35, 1210, 629)
                                         << QRect(0, 664, 1210, 136);
    QTest::newRow("designed, link mode") << QSize(1210, 800) << true << QRect(0, 35, 1210, 765) << QRect();
    QTest::newRow("larger, edit mode") << QSize(1500, 900) << false << QRect(0, 35, 1500, 729)
                                       << QRect(0, 764, 1500, 136);
    QTest::newRow("larger, link mode") << QSize(1500, 900) << true << QRect(0, 35, 1500, 865) << QRect();
    QTest::newRow("smaller, edit mode") << QSize(600, 400) << false << QRect(0, 35, 600, 229)
                                        << QRect(0, 264, 600, 136);
    QTest::newRow("smaller, link mode") << QSize(600, 400) << true << QRect(0, 35, 600, 365) << QRect();
    QTest::newRow("back to designed, edit mode")
        << QSize(1210, 800) << false << QRect(0, 35, 1210, 629) << QRect(0, 664, 1210, 136);
}

void TestAppLayout::geometry()
{
    QFETCH(QSize, size);
    QFETCH(bool, linkMode);
    QFETCH(QRect, browser);
    QFETCH(QRect, memo);
    setMode(linkMode);
    // The checks follow with no wait for events, so the layout must be complete when resize
    // returns.
    form->resize(size);
    // A minimum size above 600 by 400 would be caught here in the smaller rows.
    QCOMPARE(form->size(), size);
    QCOMPARE(form->Panel1->geometry(), QRect(0, 0, size.width(), 35));
    // The bar starts one pixel above its parent's top and is one taller, so its bottom edge meets
    // the toolbar's: -1 + 36 = 35. Its buttons, at top 1 inside it, therefore line up with the
    // toolbar's at 0.
    QCOMPARE(form->Panel2->geometry(), QRect(0, -1, size.width(), 36));
    QCOMPARE(form->WebBrowser1->widget()->geometry(), browser);
    // A null rectangle in the memo column stands for a hidden pane, so this checks both cases.
    QCOMPARE(form->Memo1->isHidden(), memo.isNull());
    if (!memo.isNull())
        QCOMPARE(form->Memo1->geometry(), memo);
    // Buttons keep their places whatever the size.
    QCOMPARE(form->SpeedButton3->geometry(), QRect(759, 0, 50, 35));
    QCOMPARE(form->SpeedButton20->geometry(), QRect(346, 1, 100, 35));
}

void TestAppLayout::buttons_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parent");
    // Relative to the parent panel, not to the window.
    QTest::addColumn<QRect>("rect");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("hint");
    QTest::addColumn<bool>("flat");
    QTest::addColumn<QSize>("picture"); // empty for a caption
    // Fills in the height of 35 shared by the buttons; a row that leaves out the picture size
    // describes a button with a caption and no icon.
    auto row = [](const char *name, const char *parent, int left, int top, int width, const QString &caption,
                  const QString &hint, bool flat, QSize picture = {}) {
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(parent) << QRect(left, top, width, 35)
                            << caption << hint << flat << picture;
    };
    row("SpeedButton12", "Panel1", 0, 0, 55, "ファイル", "読み込み、書き出し、終了", false);
    row("SpeedButton17", "Panel1", 61, 0, 50, "モード", "編集モード → リンク実行モード", false);
    row("SpeedButton4", "Panel1", 118, 0, 50, "太字", "", true);
    row("SpeedButton5", "Panel1", 170, 0, 50, "サイズ", "", true);
    row("SpeedButton6", "Panel1", 222, 0, 50, "色", "", true);
    row("SpeedButton13", "Panel1", 275, 0, 50, "ルビ", "", true);
    row("SpeedButton10", "Panel1", 327, 0, 50, "枠", "", true);
    row("SpeedButton2", "Panel1", 379, 0, 50, "画像", "", true);
    row("SpeedButton15", "Panel1", 432, 0, 50, "背景画", "", true);
    row("SpeedButton14", "Panel1", 484, 0, 50, "背景色", "", true);
    row("SpeedButton16", "Panel1", 537, 0, 50, "リンク", "", true);
    // Picture buttons have an empty caption; the size is the icon's in device-independent pixels
    // and stays the same at any scale factor.
    row("SpeedButton7", "Panel1", 589, 0, 50, "", "", true, QSize(32, 18));
    row("SpeedButton8", "Panel1", 641, 0, 50, "", "", true, QSize(32, 18));
    row("SpeedButton9", "Panel1", 694, 0, 50, "", "", true, QSize(32, 18));
    row("SpeedButton3", "Panel1", 759, 0, 50, "ソース", "画面のソース", false);
    row("SpeedButton21", "Panel2", 60, 1, 50, "モード", "編集モード ← リンク実行モード", false);
    row("SpeedButton18", "Panel2", 118, 1, 100, "", "", true, QSize(36, 28));
    row("SpeedButton19", "Panel2", 232, 1, 100, "", "", true, QSize(36, 28));
    row("SpeedButton20", "Panel2", 346, 1, 100, "", "", true, QSize(36, 28));
}

void TestAppLayout::buttons()
{
    QFETCH(QString, name);
    QFETCH(QString, parent);
    QFETCH(QRect, rect);
    QFETCH(QString, caption);
    QFETCH(QString, hint);
    QFETCH(bool, flat);
    QFETCH(QSize, picture);
    // The search by object name goes through all levels below the window, so the parent needs its
    // own check next.
    auto *b = form->findChild<TSpeedButton *>(name);
    QVERIFY(b);
    QCOMPARE(b->parentWidget()->objectName(), parent);
    QCOMPARE(b->geometry(), rect);
    QCOMPARE(b->text(), caption);
    QCOMPARE(b->toolTip(), hint);
    QCOMPARE(b->autoRaise(), flat);
    // A button that took the focus on a click would take it from the page being edited.
    QCOMPARE(b->focusPolicy(), Qt::NoFocus);
    // An icon must be there exactly when the row gives a picture size, so a stray icon on a
    // caption button fails too.
    QCOMPARE(b->icon().isNull(), picture.isEmpty());
    if (!picture.isEmpty()) {
        QCOMPARE(b->iconSize(), picture);
        QCOMPARE(b->toolButtonStyle(), Qt::ToolButtonIconOnly);
    }
}

void TestAppLayout::navigationBarCoversToolbar()
{
    form->resize(1210, 800);
    setMode(true);
    // Anywhere in the toolbar's strip a click reaches the navigation bar, never a toolbar button.
    for (int x = 0; x < 1210; x += 7)
        for (int y : {0, 17, 34}) {
            // Steps of 7 are far smaller than the narrowest button, 50 wide, so none can slip
            // between two probes; the three heights are the strip's first, middle and last rows.
            QWidget *w = form->childAt(x, y);
            QVERIFY2(w == form->Panel2 || w->parentWidget() == form->Panel2,
                     qPrintable(QString("%1,%2").arg(x).arg(y)));
        }
    QTest::mouseClick(form, Qt::LeftButton, {}, form->SpeedButton12->geometry().center());
    QVERIFY(!form->PopupMenu1->isVisible());
    // And none of the toolbar's captions shows through: right of the bar's buttons it is plain.
    const QImage shot = form->grab(QRect(460, 0, 750, 35)).toImage();
    // The bar's last button ends at 346 + 100 = 446, so the strip from 460 to 1210 should be bare
    // panel, and its corner pixel can stand for the colour of the whole.
    const QRgb face = shot.pixel(0, 0);
    QCOMPARE(QColor(face), QColor(0xF0, 0xF0, 0xF0));
    // The image is measured in device pixels: at scale factor 2 it is 1500 by 70, and the loops
    // cover all of it.
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            QVERIFY2(shot.pixel(x, y) == face, qPrintable(QString("%1,%2").arg(x).arg(y)));

    setMode(false);
    QCOMPARE(form->childAt(form->SpeedButton12->geometry().center()), form->SpeedButton12);
    QVERIFY(form->SpeedButton11->isHidden()); // never shown, in either mode
    // In edit mode the same strip shows the toolbar's captions.
    const QImage edit = form->grab(QRect(460, 0, 750, 35)).toImage();
    // Counts the pixels that differ from the bar's plain colour. This is the counterpart of the
    // check above: it shows that captions in this strip would have been noticed.
    int ink = 0;
    for (int y = 0; y < edit.height(); ++y)
        for (int x = 0; x < edit.width(); ++x)
            ink += edit.pixel(x, y) != face;
    QVERIFY(ink > 100);
}

void TestAppLayout::styleList()
{
    // Right of ソース, on the toolbar (so the navigation bar covers it), never taking the focus
    // from the page by a click; the styles in the order of the list.
    QComboBox *list = form->ComboBox1;
    QCOMPARE(list->parentWidget(), form->Panel1);
    // The list is centred in the toolbar's height: 5 + 25 + 5 = 35.
    QCOMPARE(list->geometry(), QRect(815, 5, 120, 25));
    // QRect::right() is the last column inside the rectangle, here 759 + 50 - 1 = 808, and the
    // list starts at 815.
    QVERIFY(list->geometry().left() > form->SpeedButton3->geometry().right());
    QCOMPARE(list->focusPolicy(), Qt::NoFocus);
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items << list->itemText(i);
    // The order matters beyond looks, since the combo box reports a choice by its index: 3 is 見出し
    // 3 and 5 is 番号付きリスト.
    QCOMPARE(items, QStringList({"本文", "見出し 1", "見出し 2", "見出し 3", "箇条書き", "番号付きリスト"}));
    QVERIFY(list->toolTip().isEmpty()); // the window's hints stay on their five buttons
}

void TestAppLayout::looks()
{
    QCOMPARE(form->pos(), QPoint(0, 0));
    QCOMPARE(form->font().family(), QStringLiteral("Tahoma"));
    // Holds only for a font sized in pixels; one sized in points reports -1 here.
    QCOMPARE(form->font().pixelSize(), 11);
    QCOMPARE(form->palette().color(QPalette::Window), QColor(0xF0, 0xF0, 0xF0));
    QVERIFY(!form->windowIcon().isNull());
    // Without its own background the bar would let the toolbar beneath it show through.
    QVERIFY(form->Panel2->autoFillBackground());

    TMemo *memo = form->Memo1;
    QCOMPARE(memo->palette().color(QPalette::Base), QColor(0x80, 0x80, 0x80));
    QCOMPARE(memo->palette().color(QPalette::Text), QColor(Qt::white));
    QCOMPARE(memo->font().family(), QStringLiteral("Tahoma"));
    QCOMPARE(memo->font().pixelSize(), 11);
    QCOMPARE(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    QCOMPARE(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QVERIFY(!memo->isReadOnly());
    // Tab moves the focus on instead of typing a tab character into the source.
    QVERIFY(memo->tabChangesFocus());
    QVERIFY(memo->toolTip().isEmpty() && form->WebBrowser1->widget()->toolTip().isEmpty());
}

void TestAppLayout::picturesForScreen_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<pictures::Picture>("picture");
    // The mode in which the button's panel is on show.
    QTest::addColumn<bool>("linkMode");
    QTest::newRow("align left") << "SpeedButton7" << pictures::Picture::AlignLeft << false;
    QTest::newRow("centre") << "SpeedButton8" << pictures::Picture::AlignCenter << false;
    QTest::newRow("align right") << "SpeedButton9" << pictures::Picture::AlignRight << false;
    QTest::newRow("back") << "SpeedButton18" << pictures::Picture::BackArrow << true;
    QTest::newRow("forward") << "SpeedButton19" << pictures::Picture::ForwardArrow << true;
    QTest::newRow("reload") << "SpeedButton20" << pictures::Picture::ReloadArrow << true;
}

// The button shows the picture drawn at the screen's ratio, pixel for pixel (an enlarged 1x bitmap
// would put its black pixels elsewhere on the diagonals and the ring, and at 1.5 everywhere).
void TestAppLayout::picturesForScreen()
{
    QFETCH(QString, button);
    QFETCH(pictures::Picture, picture);
    QFETCH(bool, linkMode);
    setMode(linkMode);
    auto *b = form->findChild<QToolButton *>(button);
    QVERIFY(b);
    if (picture == pictures::Picture::BackArrow || picture == pictures::Picture::ForwardArrow)
        b->setEnabled(true); // as with history to walk: the enabled picture is the described one
    const qreal ratio = form->devicePixelRatioF();
    // Both images are brought to the same 32-bit format so that their pixels can be read alike.
    const QImage shown = b->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage drawn = pictures::Render(picture, ratio);
    // For instance, a picture of 32 by 18 must come out as 48 by 27 at ratio 1.5.
    QCOMPARE(drawn.size(), (QSizeF(pictures::SizeOf(picture)) * ratio).toSize());
    // Only fully opaque black counts. Softened edges blend with the button's background and would
    // not match exactly.
    QList<QPoint> black;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x)
            if (drawn.pixel(x, y) == qRgba(0, 0, 0, 255))
                black.append({x, y});
    // With an empty list every position would match, so a blank drawing must fail here first.
    QVERIFY(black.size() > 20);
    // The picture is centred; look for it a few pixels around the centre.
    const QPoint centre((shown.width() - drawn.width()) / 2, (shown.height() - drawn.height()) / 2);
    // Tries the 7 by 7 offsets around the centre, in device pixels, because the halved difference
    // is rounded and the style may shift the icon slightly. The first offset at which all black
    // pixels fit ends both loops.
    bool found = false;
    for (int dy = -3; dy <= 3 && !found; ++dy)
        for (int dx = -3; dx <= 3 && !found; ++dx) {
            // Assumes a match until one black pixel is missing at this offset.
            found = true;
            for (const QPoint &p : black) {
                const QPoint at = p + centre + QPoint(dx, dy);
                // The bounds test comes first so that pixel() is never asked for a point outside
                // the image. A grey value up to 40 still passes as black.
                if (!shown.rect().contains(at) || qGray(shown.pixel(at)) > 40) {
                    found = false;
                    break;
                }
            }
        }
    QVERIFY2(found, qPrintable(QStringLiteral("%1 at ratio %2").arg(button).arg(ratio)));
    // Leaves edit mode for the next row or test. If a check above fails and returns early, the
    // next setMode still works, as it looks at the real state of the bar.
    setMode(false);
}

void TestAppLayout::iconForScreen()
{
    const qreal ratio = form->devicePixelRatioF();
    for (int size : {16, 32, 64}) {
        const QPixmap pm = form->windowIcon().pixmap(QSize(size, size), ratio);
        // The requested size is in device-independent pixels and the pixmap's in device pixels: 16
        // at ratio 1.5 gives 24.
        QCOMPARE(pm.size(), QSize(size, size) * ratio);
        // The scale is relative to a 32-pixel icon: size 64 at ratio 1.5 gives 96 / 32 = 3.
        // Multiplying by the ratio first keeps the division in floating point; 16 / 32 in integers
        // would be 0.
        QImage drawn = pictures::Render(pictures::Picture::WindowIcon, size * ratio / 32);
        // QCOMPARE on images also compares the device pixel ratio, so it has to be set on the
        // rendering to equal the icon's.
        drawn.setDevicePixelRatio(ratio);
        QCOMPARE(pm.toImage().convertToFormat(QImage::Format_ARGB32), drawn);
    }
}

// QT_SCALE_FACTOR is read when the application object is created here, so each ratio needs its own
// run of the program.
QTEST_MAIN(TestAppLayout)
#include "tst_app_layout.moc"
