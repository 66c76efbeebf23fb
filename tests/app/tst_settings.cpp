// The settings file and the start options, through the real window.
#include "../TestMain.h"
#include "FormFixture.h"

#include "platform/IniFile.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLineEdit>
#include <QToolButton>
#include <QGuiApplication>
#include <QScreen>
#include <QSlider>
#include <QtTest>

using platform::IniFile;

// Each test builds its own FormFixture, puts an .ini file in place or leaves it out, starts the
// real window on it and then checks the window's fields, the bytes written back, or both. Saving
// happens through WriteCfgFile() or close(), so a test reads the file after one of these. Two
// slots, switches and statePathsFollowTheProgram, call the app functions directly and need no
// window. Data slots feed the test of the same name row by row, with a new fixture for each window
// position.
class TestSettings : public QObject {
    Q_OBJECT
private:
    static QString Setting(const QByteArray &file, const QString &key)
    {
        return IniFile::FromBytes(file).ReadString(QStringLiteral("Settings"), key, QStringLiteral("<none>"));
    }

private slots:
    void firstStartUsesDefaultsAndCreatesNoFile()
    {
        FormFixture fx;
        auto *form = fx.Start({QStringLiteral("/notts")});
        // The default bounds are shares of the whole screen, not of the work area that
        // windowIsFittedIntoWorkArea uses. On an 800 x 600 screen that gives 640 x 360 at (80,
        // 90). The rounding here has to match the form's own, or odd screen sizes fail by a pixel.
        const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
        QCOMPARE(form->size(), QSize(qRound(screen.width() * 0.8), qRound(screen.height() * 0.6)));
        QCOMPARE(form->pos(), QPoint(qRound(screen.width() * 0.1), qRound(screen.height() * 0.15)));
        QVERIFY(!form->isMaximized());
        QCOMPARE(form->PageFont.family(), QStringLiteral("Arial"));
        QCOMPARE(form->PageFont.pointSize(), 9);
        QVERIFY(form->CB_BookStyle->isChecked());
        QVERIFY(!form->CB_PageLabels->isChecked());
        QVERIFY(!form->CB_UseTrayIcon->isChecked());
        QVERIFY(form->CB_LineBr->isChecked());
        QVERIFY(form->CB_NoIndent->isChecked());
        QVERIFY(!form->CB_NoPunct->isChecked());
        QVERIFY(!form->CB_Justify->isChecked());
        QCOMPARE(form->TrackBar1->value(), 65535);
        QCOMPARE(form->TrackBar2->value(), 100);
        QCOMPARE(form->TrackBar3->value(), 170);
        // 8 is the width of the folded speech panel; the speech panel expectation in TestUserInput
        // treats the same number as folded.
        QCOMPARE(form->SpPanel->width(), 8);
        QVERIFY(form->CB_cpWin->isChecked());
        form->close();
        // Checked after close(), because closing is the moment at which the form would save its
        // state.
        QVERIFY(!QFile::exists(fx.Path(QStringLiteral(".ini"))));
        QVERIFY(!QFile::exists(fx.Path(QStringLiteral("Lib.ini"))));
        QVERIFY(!QFile::exists(fx.Path(QStringLiteral("Dic.ini"))));
    }

    // A file that exists but is empty is the counterpart of the first start: here saving has to
    // put in the whole set of keys. The start goes without /notts, under which noTtsWritesNothing
    // expects the file to stay as it was.
    void emptyFileIsFilledWithEveryKey()
    {
        FormFixture fx;
        fx.WriteFile(QStringLiteral(".ini"), QByteArray());
        auto *form = fx.Start();
        form->WriteCfgFile();
        const QByteArray written = fx.ReadFile(QStringLiteral(".ini"));
        // Compared as a whole list, so the order and the number of keys count as well as their
        // names. A setting that is added, dropped or moved in WriteCfgFile() needs the same change
        // here.
        const QStringList order = {
            "UI_Lang", "UseTrayIcon", "Win_Max", "Win_Width", "Win_Height", "Win_Top", "Win_Left", "Background",
            "Win_Color", "BookStyle", "PageLabels", "Font_Color", "Font_Name", "Font_Size", "Font_Bold",
            "Font_Italic", "Font_Charset", "CB_LineBr", "CB_NoIndent", "CB_NoPunct", "TTS_Eng", "TTS_Vol",
            "TTS_Pitch", "TTS_Speed", "TTS_Buff", "TTS_UseDic", "TTS_MarkWord", "TTS_OtherVoice", "TTS_ReadNotes", "TTS_LinkHosts", "TTS_Sleep", "TTS_ShowPanel", "Rec_Subtitles", "CB_cp", "CB_Justify",
            "Last_DoOpen", "Last_File", "Last_Pos", "Last_RePos"};
        const QStringList keys = IniFile::FromBytes(written).KeyNames(QStringLiteral("Settings"));
        QCOMPARE(keys, order);
        // Colors are saved as signed 32-bit decimals: 0x80000005 is -2^31 + 5, which gives
        // -2147483643.
        QCOMPARE(Setting(written, "Background"), QStringLiteral("-2147483643"));
        QCOMPARE(Setting(written, "LowMem"), QStringLiteral("<none>")); // read, never written
    }

    // Saving has to edit the file and not rebuild it. What stands before [Settings] must come back
    // byte for byte, CRLF included, and the unknown key inside the section must still be readable;
    // where in the section it ends up is left open.
    void commentsAndForeignKeysSurvive()
    {
        FormFixture fx;
        fx.WriteFile(QStringLiteral(".ini"), "; my notes\r\n[Other]\r\nKeep=me\r\n\r\n[Settings]\r\nFoo=bar\r\n");
        fx.Start()->WriteCfgFile();
        const QByteArray written = fx.ReadFile(QStringLiteral(".ini"));
        QVERIFY(written.startsWith("; my notes\r\n[Other]\r\nKeep=me\r\n"));
        QCOMPARE(Setting(written, "Foo"), QStringLiteral("bar"));
    }

    void windowIsFittedIntoWorkArea_data()
    {
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("top");
        QTest::addColumn<QPoint>("expected");
        // The rows are computed from the real work area, so they hold on different screens. For an
        // area of 800 x 600 at (0, 0), bottom() is 599: a top of 499 with a height of 400 reaches
        // below the area and must become 200. QRect::bottom() and right() are one less than y +
        // height and x + width, which is why the expected values use the sums.
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        QTest::newRow("left of the area") << -300 << 100 << QPoint(area.left(), 100);
        QTest::newRow("above the area") << 100 << -50 << QPoint(100, area.top());
        QTest::newRow("bottom below the area")
            << 100 << area.bottom() - 100 << QPoint(100, area.y() + area.height() - 400);
        QTest::newRow("right of the area")
            << area.right() - 10 << 100 << QPoint(area.x() + area.width() - 600, 100);
        // Needs a work area that holds a 600 x 400 window at (30, 40); on a smaller one the window
        // would have to move.
        QTest::newRow("inside stays") << 30 << 40 << QPoint(30, 40);
    }
    void windowIsFittedIntoWorkArea()
    {
        QFETCH(int, left);
        QFETCH(int, top);
        QFETCH(QPoint, expected);
        FormFixture fx;
        // The size is given in the file, so the default share of the screen plays no part and the
        // rows can count on 600 x 400. The size check further down shows that the window is
        // shifted into the area and not shrunk.
        fx.WriteFile(QStringLiteral(".ini"), QStringLiteral("[Settings]\r\nWin_Width=600\r\nWin_Height=400\r\n"
                                                            "Win_Left=%1\r\nWin_Top=%2\r\n")
                                                 .arg(left)
                                                 .arg(top)
                                                 .toUtf8());
        auto *form = fx.Start({QStringLiteral("/notts")});
        QCOMPARE(form->size(), QSize(600, 400));
        QCOMPARE(form->pos(), expected);
    }

    // Two kinds of bad value are handled differently. An unknown encoding number checks none of
    // the three items below and is saved again unchanged as 7, while speed and pitch are pulled to
    // the ends of their sliders, and the speed is saved as pulled. Colors are accepted in
    // hexadecimal with $ or with 0x in front.
    void valuesOutsideTheirRange()
    {
        FormFixture fx;
        fx.WriteFile(QStringLiteral(".ini"), "[Settings]\r\nCB_cp=7\r\nTTS_Speed=900\r\nTTS_Pitch=-5\r\n"
                                             "Background=$00FF00\r\nFont_Color=0x80000008\r\n");
        auto *form = fx.Start();
        QVERIFY(!form->CB_cpWin->isChecked());
        QVERIFY(!form->CB_cpOem->isChecked());
        QVERIFY(!form->CB_cpKoi->isChecked());
        // Pulled into the range of the saved engine's kind (the window's when speech is off).
        QCOMPARE(form->TrackBar3->value(), form->TrackBar3->maximum());
        QCOMPARE(form->TrackBar2->value(), 0);
        QCOMPARE(form->BackgroundColorValue, 0x00FF00);
        // The color has its top bit set, so it is held as a negative int. It is saved as -2^31 +
        // 8, the -2147483640 expected at the end.
        QCOMPARE(form->FontColorValue, int(0x80000008u));
        form->WriteCfgFile();
        const QByteArray written = fx.ReadFile(QStringLiteral(".ini"));
        QCOMPARE(Setting(written, "CB_cp"), QStringLiteral("7"));
        QCOMPARE(Setting(written, "TTS_Speed"), QString::number(form->TrackBar3->maximum()));
        QCOMPARE(Setting(written, "Font_Color"), QStringLiteral("-2147483640"));
    }

    void switches_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("notts");
        QTest::addColumn<bool>("lowmem");
        QTest::newRow("lower case") << QStringList{"/notts"} << true << false;
        QTest::newRow("upper case") << QStringList{"/NOTTS", "/LowMem"} << true << true;
        // A switch has to match the whole argument: "/nottsx" has one at its start and "x/lowmem"
        // one at its end, and neither counts. The rows around it show that letter case and the
        // place on the line do not matter.
        QTest::newRow("longer argument is no switch") << QStringList{"/nottsx", "x/lowmem"} << false << false;
        QTest::newRow("anywhere on the line") << QStringList{"book.txt", "/lowmem"} << false << true;
    }
    void switches()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, notts);
        QFETCH(bool, lowmem);
        // The program path is passed apart from the arguments, so the lists in the table hold no
        // argv[0].
        const auto o = app::StartOptions::FromArguments(QStringLiteral("/x/reader"), args);
        QCOMPARE(o.NoTts, notts);
        QCOMPARE(o.LowMem, lowmem);
    }

    void noTtsWritesNothing()
    {
        FormFixture fx;
        // Kept in a variable so that the file can be compared byte for byte at the end; even a
        // rewrite that means the same would fail.
        const QByteArray before = "[Settings]\r\nWin_Width=700\r\n";
        fx.WriteFile(QStringLiteral(".ini"), before);
        fx.WriteFile(QStringLiteral("Lib.ini"), "0\r\n");
        auto *form = fx.Start({QStringLiteral("/notts")});
        QVERIFY(!form->Reading->SpeechAvailable);
        QVERIFY(!form->Speak->isEnabled());
        QVERIFY(!form->SpeedButton11->isEnabled());
        QVERIFY(!form->SpeedButton12->isEnabled());
        // Justify is off by default and absent from the file, so turning it on leaves the window
        // with something to save. Without this change an equal file would prove less.
        form->CB_Justify->setChecked(true);
        form->close();
        QCOMPARE(fx.ReadFile(QStringLiteral(".ini")), before);
        QCOMPARE(fx.ReadFile(QStringLiteral("Lib.ini")), QByteArray("0\r\n"));
    }

    void statePathsFollowTheProgram()
    {
        // The extension is cut at the last dot of the file name and the new ending is put on as
        // given, with or without a leading dot. A dot in a folder name does not count:
        // "/opt.d/view" keeps its path and becomes "/opt.d/viewLib.ini".
        QCOMPARE(app::ReplaceExtension("/opt/view.bin", ".ini"), QStringLiteral("/opt/view.ini"));
        QCOMPARE(app::ReplaceExtension("/opt/view", "Dic.ini"), QStringLiteral("/opt/viewDic.ini"));
        QCOMPARE(app::ReplaceExtension("/opt.d/view", "Lib.ini"), QStringLiteral("/opt.d/viewLib.ini"));
        const auto paths = app::FormStatePaths(QStringLiteral("/opt/view"));
        QVERIFY(paths.TempPath.endsWith(QStringLiteral("/viewTemp.Tmp")));
        QFileInfo folder(paths.TempFolder);
        // The folder has to exist as soon as FormStatePaths() has returned, and others must be
        // able neither to read it nor to write to it.
        QVERIFY(folder.isDir());
        QCOMPARE(folder.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther), 0);
    }

    // The place of the file name decides. Behind /lowmem it is ignored and the last book opens
    // again at its stored line; in front of /notts it is opened instead, from the start. Last_Pos
    // is 1 so that the restored position differs from the 0 of a newly opened book.
    void bookAfterSwitchIsNotOpened()
    {
        FormFixture fx;
        const QString last = fx.Dir.filePath(QStringLiteral("last.txt"));
        const QString other = fx.Dir.filePath(QStringLiteral("other.txt"));
        for (const QString &p : {last, other}) {
            // The QFile is destroyed at the end of each pass, which flushes and closes it before
            // the window reads the book.
            QFile f(p);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("Some text of a book.\r\nA second line.\r\n");
        }
        fx.WriteFile(QStringLiteral(".ini"),
                     QStringLiteral("[Settings]\r\nLast_File=%1\r\nLast_Pos=1\r\n").arg(last).toUtf8());
        auto *form = fx.Start({QStringLiteral("/lowmem"), other});
        QCOMPARE(form->Book.BookFile(), last);
        QCOMPARE(form->Layout.SpreadLine, 1);
        FormFixture fx2;
        fx2.WriteFile(QStringLiteral(".ini"),
                      QStringLiteral("[Settings]\r\nLast_File=%1\r\nLast_Pos=1\r\n").arg(last).toUtf8());
        auto *form2 = fx2.Start({other, QStringLiteral("/notts")});
        QCOMPARE(form2->Book.BookFile(), other);
        QCOMPARE(form2->Layout.SpreadLine, 0);
    }

    void positionBoxWithoutNumberKeepsStoredPosition()
    {
        FormFixture fx;
        fx.WriteFile(QStringLiteral(".ini"), "[Settings]\r\nLast_Pos=42\r\nLast_RePos=7\r\n");
        auto *form = fx.Start();
        // setText() does not go through the box's input check, so the text gets in although typing
        // it would be refused. On closing, the save cannot read a number from it and has to fall
        // back on the stored 42.
        form->PosEdit->setText(QStringLiteral("abc"));
        form->close(); // shutdown completes
        const QByteArray written = fx.ReadFile(QStringLiteral(".ini"));
        QCOMPARE(Setting(written, "Last_Pos"), QStringLiteral("42"));
        QCOMPARE(Setting(written, "Last_RePos"), QStringLiteral("7"));
        QCOMPARE(Setting(written, "Last_File"), QString());
    }
};

READER_TEST_MAIN(TestSettings)
#include "tst_settings.moc"
