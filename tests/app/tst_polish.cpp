// The window's finish, through the real window: no text of the tool strip
// cut, the speech-panel toggle drawn whole, the voice box shortened in the
// middle, hints that stay while the pointer rests, narrow dividers, voice
// bars that move only when the user moves them, and the font dialog that
// offers the character set.
#include "../TestMain.h"
#include "../TestFiles.h"
#include "FormFixture.h"
#include "UserInput.h"

#include "app/WindowPolish.h"
#include "platform/IniFile.h"
#include "view/PageControl.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontDialog>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QtTest>

using platform::IniFile;

namespace {

// The path is fixed when the test is compiled: TEST_DATA_DIR is a string literal that the compiler
// joins with the rest. The tool strip test copies the file's bytes into the fixture, so the
// Russian row measures the texts that users get.
QString ShippedLanguageFile()
{
    return QStringLiteral(TEST_DATA_DIR "/../../resources/tessavon-readerLng.ini");
}

// Where a slider's thumb stands, in pixels from its start.
int ThumbAt(const QSlider *s)
{
    // Only the horizontal place is kept. Comparing it as well as the value catches a bar whose
    // value held while its thumb was drawn somewhere else.
    return userinput::SliderThumb(s).x();
}

// The texts of the tool strip that must be seen whole.
QStringList ClippedTexts(app::TReaderForm *form)
{
    // Each entry reads "objectName:text", so a failing check names the control as well as the text
    // that was cut. An empty list means that all measured texts fit.
    QStringList clipped;
    for (QWidget *w : form->ToolBar->findChildren<QWidget *>()) {
        // A folded speech panel hides its labels on purpose.
        if (!w->isVisible() || !w->parentWidget()->isVisible() || w->visibleRegion().isEmpty())
            continue;
        // The metrics come from the widget's own font, since a label and an edit in the strip may
        // use different ones.
        const QFontMetrics fm(w->font());
        QString text;
        int room = 0;
        if (auto *l = qobject_cast<QLabel *>(w)) {
            text = l->text();
            // A label has its whole contents rectangle for text, while an edit loses its text
            // margins and four pixels more. An edit with contents 60 wide and no text margins has
            // room for 56.
            room = l->contentsRect().width();
        } else if (auto *e = qobject_cast<QLineEdit *>(w)) {
            text = e->text();
            const QMargins m = e->textMargins();
            room = e->contentsRect().width() - m.left() - m.right() - 4; // the edit's own side margins
        } else {
            // Buttons, boxes and plain panels are not measured; only labels and line edits count
            // here.
            continue;
        }
        if (text.isEmpty())
            continue;
        // A text counts as cut if it is too wide, if its font is too tall, or if its widget
        // reaches outside its parent. The last test works because geometry() is given in the
        // parent's coordinates, the same as the parent's rect(). A 70 pixel text in 56 pixels of
        // room is listed even if its widget lies well inside the parent.
        if (fm.horizontalAdvance(text) > room || fm.height() > w->contentsRect().height()
            || !w->parentWidget()->rect().contains(w->geometry()))
            clipped << w->objectName() + QLatin1Char(':') + text;
    }
    return clipped;
}

} // namespace

class TestPolish : public QObject {
    Q_OBJECT

private slots:
    // QtTest calls this after each row, also after one that failed, so what one row set up does
    // not run on into the next.
    void cleanup() { userinput::EndPollers(); }

    // The line count sets the width of the total: 300 lines give "/ 300" and 123456 lines give "/
    // 123456". The typed number is a separate column because the edit has to make room for its own
    // digits.
    void noTextOfTheToolStripIsCut_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("lines");
        QTest::addColumn<QString>("typed");
        QTest::newRow("english, short book") << "English" << 300 << "12";
        QTest::newRow("english, six digits") << "English" << 123456 << "123456";
        QTest::newRow("russian, six digits") << "Russian" << 123456 << "99999";
    }
    void noTextOfTheToolStripIsCut()
    {
        QFETCH(QString, language);
        QFETCH(int, lines);
        QFETCH(QString, typed);
        FormFixture fx;
        const QString book = testfiles::WriteFixture(fx.Dir.filePath(QStringLiteral("long.txt")),
                                                     QByteArray("a\n").repeated(lines));
        // Both files are written before the window is made, so the language is already in force
        // when the strip is first laid out.
        fx.WriteFile(QStringLiteral("Lng.ini"), testfiles::ReadAll(ShippedLanguageFile()));
        fx.WriteFile(QStringLiteral(".ini"), "[Settings]\r\nUI_Lang=" + language.toUtf8() + "\r\n");
        auto *form = fx.Show({QStringLiteral("/notts")});
        QVERIFY(form);
        // The answer is arranged before Ctrl+O is sent. A modal dialog runs its own event loop,
        // and the key click would not return until something had closed it.
        userinput::AnswerFileDialog(book);
        QTest::keyClick(form->TempElem, Qt::Key_O, Qt::ControlModifier);
        // The total after the slash changes only once the book is loaded, so waiting for it keeps
        // the next check from measuring the strip of an empty window. Each "a\n" is one line.
        QTRY_COMPARE(form->Label6->text(), QStringLiteral("/ %1").arg(lines));
        QTRY_VERIFY2(ClippedTexts(form).isEmpty(), qPrintable(ClippedTexts(form).join(QLatin1String(", "))));
        // A typed number is seen whole too.
        form->PosEdit->setFocus();
        // With everything selected the first digit replaces the old number; otherwise the typed
        // digits would be added to it.
        form->PosEdit->selectAll();
        QTest::keyClicks(form->PosEdit, typed);
        // There is no retry here, unlike after loading: the edit must already have its new width
        // when the last key click returns.
        QVERIFY2(ClippedTexts(form).isEmpty(), qPrintable(ClippedTexts(form).join(QLatin1String(", "))));
        // What follows the position panel moved along, nothing overlaps.
        QVERIFY(form->ToolButton3->x() >= form->PosPanel->geometry().right());
    }

    void dividersAreTwoPixelsWide()
    {
        FormFixture fx;
        auto *form = fx.Start({QStringLiteral("/notts")});
        for (QToolButton *d : {form->ToolButton1, form->ToolButton4, form->ToolButton9, form->ToolButton2,
                               form->ToolButton6})
            QCOMPARE(d->width(), 2);
        QCOMPARE(form->ToolButton13->x(), 2);
        // QRect::right() is the last pixel inside the rectangle, so + 1 gives the first pixel
        // after it and + 2 is the gap of a divider. A button at x 100 that is 22 wide has right()
        // 121, and the next control must start at 124.
        QCOMPARE(form->Speak->x(), form->ToolButton14->geometry().right() + 1 + 2);
    }

    // Every pixel of the toggle's glyph is on screen, open and folded.
    void speechPanelToggleShowsItsWholeGlyph()
    {
        FormFixture fx;
        auto *form = fx.Show({});
        QVERIFY(form);
        QToolButton *toggle = form->SpeedButton11;
        for (int round = 0; round < 2; ++round) {
            // Qt draws a disabled button with the disabled form of its icon, so the expected glyph
            // has to be taken in the same mode or its colours would not match.
            const QIcon::Mode mode = toggle->isEnabled() ? QIcon::Normal : QIcon::Disabled;
            const QImage glyph = toggle->icon().pixmap(toggle->iconSize(), 1.0, mode).toImage();
            // On a screen with a higher pixel ratio the grab is larger than the widget. Scaling it
            // to the widget's size puts it on the same scale as the glyph, which was asked for at
            // ratio 1.0.
            const QImage shot = toggle->grab().toImage().scaled(toggle->size());
            QVERIFY(glyph.width() <= shot.width() && glyph.height() <= shot.height());
            // The glyph is expected in the middle: a 16 pixel glyph on a 22 pixel button starts at
            // 3. The size check before this keeps both offsets from being negative.
            const int dx = (shot.width() - glyph.width()) / 2, dy = (shot.height() - glyph.height()) / 2;
            int opaque = 0;
            for (int y = 0; y < glyph.height(); ++y)
                for (int x = 0; x < glyph.width(); ++x) {
                    const QColor g = glyph.pixelColor(x, y);
                    // Pixels that are partly transparent mix with the button's background, so only
                    // fully opaque ones have a colour that can be foretold.
                    if (g.alpha() < 255)
                        continue;
                    ++opaque;
                    QCOMPARE(shot.pixelColor(x + dx, y + dy).rgb(), g.rgb());
                }
            // Without this an empty icon would pass, as the loop would have compared nothing.
            QVERIFY(opaque > 10);
            // A disabled toggle cannot be clicked, so its one state is all there is to check.
            if (!toggle->isEnabled())
                break;
            // The click goes to whatever widget lies at that point of the screen, and that must be
            // the toggle itself. The first round's click changes the panel's state for the second
            // round.
            const QPoint global = toggle->mapToGlobal(toggle->rect().center());
            QWidget *under = QApplication::widgetAt(global);
            QCOMPARE(under, static_cast<QWidget *>(toggle));
            QTest::mouseClick(under, Qt::LeftButton, {}, under->mapFromGlobal(global));
        }
    }

    void voiceBoxShortensInTheMiddleAndHintsTheWhole()
    {
        FormFixture fx;
        auto *form = fx.Show({QStringLiteral("/notts")});
        QVERIFY(form);
        QComboBox *box = form->TTSBox;
        const QString longName = QStringLiteral("English (America, New York City) <4.0>");
        // The checks below count on these two names landing at index 0 and 1, so the box must have
        // no entries before this.
        box->addItem(longName);
        box->addItem(QStringLiteral("Kok <4.0>"));
        box->setCurrentIndex(0);
        const QString shown = app::MiddleElider::ShownText(box);
        QVERIFY2(shown != longName, qPrintable(shown));
        // The cut has to fall between the start of the name and its version, in the manner of
        // "Eng…<4.0>".
        QVERIFY2(shown.endsWith(QLatin1String("<4.0>")) && shown.startsWith(QLatin1String("Eng")),
                 qPrintable(shown));
        QVERIFY(shown.contains(QChar(0x2026)));
        const QPoint at = box->rect().center();
        // Sending the help event directly asks for the hint at once, without the wait that a
        // resting pointer would need.
        QHelpEvent help(QEvent::ToolTip, at, box->mapToGlobal(at));
        QApplication::sendEvent(box, &help);
        QTRY_VERIFY(QToolTip::isVisible());
        // The hint that a shortened name gets is the box's own tooltip, a line break and the full
        // name.
        QCOMPARE(QToolTip::text(), box->toolTip() + QLatin1Char('\n') + longName);
        QToolTip::hideText();
        // A name that fits is shown as it is, with the plain hint.
        box->setCurrentIndex(1);
        QCOMPARE(app::MiddleElider::ShownText(box), QStringLiteral("Kok <4.0>"));
        QApplication::sendEvent(box, &help);
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), box->toolTip());
        QToolTip::hideText();
    }

    // A hint stays while the pointer rests on its control (past the ten
    // seconds Qt gives it) and goes when the pointer leaves.
    void hintStaysUntilThePointerLeaves()
    {
        FormFixture fx;
        auto *form = fx.Show({QStringLiteral("/notts")});
        QVERIFY(form);
        QWidget *target = form->ToolButton18;
        const QPoint at = target->rect().center();
        // The control must be the topmost widget at that point, or the events below would go to
        // one that the user could not reach.
        QWidget *under = QApplication::widgetAt(target->mapToGlobal(at));
        QCOMPARE(under, target);
        QTest::mouseMove(under, at);
        QHelpEvent help(QEvent::ToolTip, at, target->mapToGlobal(at));
        QApplication::sendEvent(under, &help);
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), QStringLiteral("First Page"));
        // Past the ten seconds Qt's own timer would give it.
        QVERIFY(userinput::TimerAfter(11500));
        QVERIFY(QToolTip::isVisible());
        // The leave event is sent by hand, so the hint has to go because of the event itself and
        // not because a timer ran out.
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(under, &leave);
        QTRY_VERIFY(!QToolTip::isVisible());
    }

    // The bars keep the places they were saved at: after start-up, when
    // the engine opens for reading, and after a restart.
    void voiceBarsMoveOnlyWhenMoved_data()
    {
        QTest::addColumn<bool>("voice"); // a Speech Dispatcher voice, else an eSpeak NG mode
        QTest::addColumn<int>("volume");
        QTest::addColumn<int>("pitch");
        QTest::addColumn<int>("speed");
        QTest::newRow("mode") << false << 40000 << 60 << 300;
        // Zero is a saved value like the others: volume 0 must come back as 0 and not be taken for
        // a missing setting.
        QTest::newRow("mode, silent") << false << 0 << 0 << 80;
        QTest::newRow("voice") << true << 80 << 100 << 5;
    }
    void voiceBarsMoveOnlyWhenMoved()
    {
        QFETCH(bool, voice);
        QFETCH(int, volume);
        QFETCH(int, pitch);
        QFETCH(int, speed);
        FormFixture fx;
        const QString book = testfiles::WriteFixture(fx.Dir.filePath(QStringLiteral("b.txt")),
                                                     QByteArray("Some words to read. ").repeated(40) + "\n");
        fx.WriteFile(QStringLiteral("Lib.ini"), "0\r\n");
        // This first window only tells which speech entries exist here. It is destroyed before the
        // settings are written, and the window under test then starts from them.
        auto *form = fx.Start({}, true);
        if (!form->Reading->SpeechAvailable)
            QSKIP("no speech");
        // The modes come first in the box, so the count of modes is also the index of the first
        // voice. With 3 modes they are entries 0 to 2 and the voice is entry 3, which exists only
        // if the box holds more than 3 entries.
        const int voiceEntry = form->Reading->Sapi4EngineCount;
        if (voice && form->TTSBox->count() <= voiceEntry)
            QSKIP("no Speech Dispatcher voice listed");
        const int entry = voice ? voiceEntry : 0;
        fx.Form.reset();
        fx.WriteFile(QStringLiteral(".ini"), QStringLiteral("[Settings]\r\nTTS_Eng=%1\r\nTTS_Vol=%2\r\nTTS_Pitch=%3\r\n"
                                                            "TTS_Speed=%4\r\nLast_File=%5\r\nTTS_ShowPanel=0\r\n")
                                                 .arg(entry)
                                                 .arg(volume)
                                                 .arg(pitch)
                                                 .arg(speed)
                                                 .arg(book)
                                                 .toUtf8());
        form = fx.Show({});
        QVERIFY(form);
        QList<QSlider *> bars{form->TrackBar1, form->TrackBar2, form->TrackBar3};
        const QList<int> saved{volume, pitch, speed};
        // The thumb places are noted before the engine opens, as opening it is one of the moments
        // at which a bar could jump.
        QList<int> thumbs;
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(bars[i]->value(), saved[i]);
            thumbs << ThumbAt(bars[i]);
        }
        // Reading starts (Enter) and stops (Escape): nothing moves.
        QTest::keyClick(form->TempElem, Qt::Key_Return);
        // Escape is sent only after the engine is ready and speaking. Stopping earlier would leave
        // the opening of the engine untested.
        QTRY_VERIFY(form->Reading->EngineReady);
        QTRY_VERIFY_WITH_TIMEOUT(form->Reading->Speaking, 30000); // the engine speaks
        QTest::keyClick(form->TempElem, Qt::Key_Escape);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(bars[i]->value(), saved[i]);
            QCOMPARE(ThumbAt(bars[i]), thumbs[i]);
        }
        // The user drags the speed thumb to the right end.
        QSlider *speedBar = form->TrackBar3;
        // The press lands on the thumb itself, since a press beside it would be handled as a click
        // on the groove and not start a drag.
        const QPoint from(ThumbAt(speedBar), speedBar->height() / 2);
        QWidget *under = QApplication::widgetAt(speedBar->mapToGlobal(from));
        QCOMPARE(under, static_cast<QWidget *>(speedBar));
        QTest::mousePress(under, Qt::LeftButton, {}, from);
        // The pointer goes 20 pixels past the right edge; a slider holds its value within its
        // range, so this gives exactly the maximum.
        QTest::mouseMove(under, QPoint(speedBar->width() + 20, from.y()));
        QTest::mouseRelease(under, Qt::LeftButton, {}, QPoint(speedBar->width() + 20, from.y()));
        QCOMPARE(speedBar->value(), speedBar->maximum());
        // All three bars are noted, not just the dragged one, so the restart also shows whether
        // the others kept their places.
        const QList<int> moved{bars[0]->value(), bars[1]->value(), bars[2]->value()};
        const QList<int> movedThumbs{ThumbAt(bars[0]), ThumbAt(bars[1]), ThumbAt(bars[2])};
        // A restart puts every bar back where it was left.
        form->close();
        fx.Form.reset();
        // The settings file is not written again here, so the values in the new window are the
        // ones that the closed window saved.
        form = fx.Show({});
        QVERIFY(form);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(bars.size(), 3);
            // The sliders are taken from the new form, because bars still holds pointers to those
            // of the destroyed window. Only its size may be used from here on.
            QSlider *bar = QList<QSlider *>{form->TrackBar1, form->TrackBar2, form->TrackBar3}[i];
            QCOMPARE(bar->value(), moved[i]);
            QCOMPARE(ThumbAt(bar), movedThumbs[i]);
        }
    }

    // The font dialog offers the character set as its writing system and
    // no underline or strike-out.
    void fontDialogOffersTheCharacterSet_data()
    {
        QTest::addColumn<int>("charset");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("typed"); // typed into the writing-system box; empty: left alone
        QTest::addColumn<bool>("confirmed");
        QTest::addColumn<int>("result");
        QTest::newRow("russian to latin") << 204 << "Cyrillic" << "Latin" << true << 0;
        QTest::newRow("western to cyrillic") << 0 << "Latin" << "Cyrillic" << true << 204;
        // Charsets 0 and 238 are both shown as Latin, so the name alone cannot give the number
        // back. When the box is left alone, 238 has to stay 238 and not become 0.
        QTest::newRow("central european kept") << 238 << "Latin" << "" << true << 238;
        QTest::newRow("default to greek") << 1 << "Any" << "Greek" << true << 161;
        QTest::newRow("cancelled") << 204 << "Cyrillic" << "Latin" << false << 204;
    }
    void fontDialogOffersTheCharacterSet()
    {
        QFETCH(int, charset);
        QFETCH(QString, shown);
        QFETCH(QString, typed);
        QFETCH(bool, confirmed);
        QFETCH(int, result);
        FormFixture fx;
        fx.WriteFile(QStringLiteral(".ini"), QStringLiteral("[Settings]\r\nFont_Charset=%1\r\n").arg(charset).toUtf8());
        auto *form = fx.Show({});
        QVERIFY(form);
        QCOMPARE(form->PageFontCharset, charset);
        QString offered;
        QStringList effects;
        bool done = false;
        // The timer is set before Ctrl+T because the font dialog holds up the key click until it
        // is closed; the timer fires inside the dialog's own event loop. If no dialog is found,
        // done stays false and the wait below fails.
        QTimer::singleShot(300, [&] {
            QFontDialog *dialog = nullptr;
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *d = qobject_cast<QFontDialog *>(w); d && d->isVisible())
                    dialog = d;
            if (!dialog)
                return;
            // Hidden boxes are passed over, as underline and strike-out may still exist in the
            // dialog as long as the user cannot see them.
            for (QCheckBox *c : dialog->findChildren<QCheckBox *>())
                if (c->isVisibleTo(dialog))
                    effects << c->text();
            auto *systems = dialog->findChild<QComboBox *>(QStringLiteral("WritingSystem"));
            if (systems) {
                offered = systems->currentText();
                // Keys typed into a box that is not editable pick the entry starting with those
                // letters. The shown system is read before this, or it would be the new one.
                if (!typed.isEmpty())
                    QTest::keyClicks(systems, typed);
            }
            auto *buttons = dialog->findChild<QDialogButtonBox *>();
            QAbstractButton *answer
                = buttons->button(confirmed ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel);
            QTest::mouseClick(answer, Qt::LeftButton);
            done = true;
        });
        QTest::keyClick(form->TempElem, Qt::Key_T, Qt::ControlModifier);
        QTRY_VERIFY(done);
        QCOMPARE(offered, shown);
        QCOMPARE(effects, QStringList());
        QCOMPARE(form->PageFontCharset, result);
        QVERIFY(!form->RichEdit1->font().underline() && !form->RichEdit1->font().strikeOut());
        // The file is read back to show that the charset was also saved. The default of -1 is none
        // of the expected results, so a missing key fails.
        form->WriteCfgFile();
        QCOMPARE(IniFile::FromBytes(fx.ReadFile(QStringLiteral(".ini")))
                     .ReadInteger(QStringLiteral("Settings"), QStringLiteral("Font_Charset"), -1),
                 result);
    }
};

READER_TEST_MAIN(TestPolish)
#include "tst_polish.moc"
