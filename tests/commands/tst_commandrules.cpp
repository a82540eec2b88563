// The pure rules under the commands: the font size conversion, the colour text and the selection
// kind test.

#include "commands/commands.h"

#include <QTest>

using namespace folio;

// Table-driven tests: Qt Test runs each function once for every row its _data partner adds. They
// call plain functions on text and numbers, so no page or window is needed.
class TstCommandRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Rows with ok false carry 0 as a filler that is not compared.
    void strToInt_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("value");
        QTest::newRow("plain") << "5" << true << 5;
        QTest::newRow("leading blanks") << "   3" << true << 3;
        // Blanks are skipped in front of the number only; one behind it makes the whole text
        // invalid.
        QTest::newRow("trailing blank") << "3 " << false << 0;
        QTest::newRow("empty") << "" << false << 0;
        QTest::newRow("blanks only") << "  " << false << 0;
        QTest::newRow("tab is no blank") << "\t3" << false << 0;
        QTest::newRow("plus") << "+4" << true << 4;
        QTest::newRow("minus") << "-1" << true << -1;
        QTest::newRow("blank after sign") << "- 3" << false << 0;
        QTest::newRow("sign only") << "-" << false << 0;
        QTest::newRow("leading zeros") << "007" << true << 7;
        QTest::newRow("dollar hex") << "$a" << true << 10;
        QTest::newRow("x hex") << "x1F" << true << 31;
        QTest::newRow("X hex") << "X1f" << true << 31;
        QTest::newRow("0x hex") << "0x10" << true << 16;
        QTest::newRow("0X hex") << "0X10" << true << 16;
        // Shows the accepted order: blanks, sign, prefix, digits. Hex 10 is 16, and the sign makes
        // it -16.
        QTest::newRow("signed hex") << "  -$10" << true << -16;
        QTest::newRow("prefix only $") << "$" << false << 0;
        QTest::newRow("prefix only 0x") << "0x" << false << 0;
        QTest::newRow("sign after prefix") << "$-5" << false << 0;
        QTest::newRow("double prefix") << "0x0x5" << false << 0;
        QTest::newRow("hex digit in decimal") << "1A" << false << 0;
        QTest::newRow("decimal point") << "1.0" << false << 0;
        // A digit by Unicode's rules, yet refused: only ASCII digits count.
        QTest::newRow("full-width digit") << QStringLiteral("３") << false << 0;
        QTest::newRow("max") << "2147483647" << true << 2147483647;
        QTest::newRow("above max") << "2147483648" << false << 0;
        // Written as a subtraction because 2147483648 does not fit an int, so negating it would
        // not give an int constant.
        QTest::newRow("min") << "-2147483648" << true << int(-2147483647 - 1);
        QTest::newRow("below min") << "-2147483649" << false << 0;
        // Hex may fill all 32 bits and is then read as a signed pattern, so eight F digits give
        // -1, while decimal text stops at 2147483647.
        QTest::newRow("hex bit pattern") << "$FFFFFFFF" << true << -1;
        QTest::newRow("hex above 32 bits") << "$100000000" << false << 0;
        // Too long even for 64 bits, so an accumulator that wrapped round could pass for a valid
        // number.
        QTest::newRow("long overflow") << "99999999999999999999999" << false << 0;
    }
    void strToInt()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(int, value);
        const std::optional<qint32> got = StrToIntStrict(text);
        // Compared first: a mismatch ends the row here, so the value is read only when there is
        // one.
        QCOMPARE(got.has_value(), ok);
        if (ok)
            QCOMPARE(*got, value);
    }

    void colorText_data()
    {
        QTest::addColumn<uint>("color");
        QTest::addColumn<QString>("text");
        // Red is the low byte of the dialog's colour.
        QTest::newRow("255,128,1") << uint(0x0180FF) << "#FF8001";
        // Taken from the low byte up: 0A is 10 for red, 14 is 20 for green, C8 is 200 for blue.
        // The text puts red first, in upper case, with the leading zero kept.
        QTest::newRow("10,20,200") << uint(0xC8140A) << "#0A14C8";
        QTest::newRow("red") << uint(0x0000FF) << "#FF0000";
        QTest::newRow("black") << uint(0) << "#000000";
        QTest::newRow("white") << uint(0xFFFFFF) << "#FFFFFF";
    }
    void colorText()
    {
        QFETCH(uint, color);
        QFETCH(QString, text);
        QCOMPARE(ColorText(color), text);
    }

    // Kinds compare without regard to case, and an empty type matches nothing, not even an empty
    // kind.
    void selectionKind_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("match");
        QTest::newRow("same") << "Control"
                              << "Control" << true;
        QTest::newRow("case folded") << "tExT"
                                     << "Text" << true;
        QTest::newRow("other kind") << "Text"
                                    << "None" << false;
        QTest::newRow("empty matches none") << ""
                                            << "None" << false;
        QTest::newRow("empty against empty") << ""
                                             << "" << false;
    }
    void selectionKind()
    {
        QFETCH(QString, type);
        QFETCH(QString, kind);
        QFETCH(bool, match);
        QCOMPARE(IsSelectionKind(type, kind), match);
    }
};

// Runs with a core application only, so the suite needs no display.
QTEST_GUILESS_MAIN(TstCommandRules)
#include "tst_commandrules.moc"
