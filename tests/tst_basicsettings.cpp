// Dimming, address mode, bus power and the NTC trigger point from the main window.
#include "support/testsupport.h"
#include "windowsupport/connectedwindow.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QtTest>

class TestBasicSettings : public QObject
{
    Q_OBJECT

private slots:
    void triggerPointWrite_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("at11");
        QTest::addColumn<int>("at13");
        QTest::addColumn<QString>("shown");
        QTest::newRow("80, the least") << "80" << 80 << 90 << "80";
        QTest::newRow("120, the most") << "120" << 120 << 130 << "120";
        QTest::newRow("blanks kept") << " 95 " << 95 << 105 << " 95 ";
        QTest::newRow("plus sign") << "+100" << 100 << 110 << "+100";
    }

    // One click runs two write sequences, location 11 and then location 13, and the button counts
    // as busy until both are done.
    void triggerPointWrite()
    {
        QFETCH(QString, typed);
        QFETCH(int, at11);
        QFETCH(int, at13);
        QFETCH(QString, shown);
        ConnectedWindow c;
        QVERIFY(c.waitConnected());
        c.tool.clearLog();
        auto* edit = c.get<QLineEdit>("lineEditHighOTP");
        auto* write = c.get<QPushButton>("btnOTPWrite");
        auto* read = c.get<QPushButton>("btnOTPRead");
        edit->setText(typed);
        QTest::mouseClick(write, Qt::LeftButton);
        // These checks stand directly after the click, before anything waits, because the busy
        // caption is gone once the write ends.
        QCOMPARE(write->text(), QString("Writing"));
        QVERIFY(!write->isEnabled());
        // The Read button stays usable during a trigger point write, unlike the button pairs in
        // writes(), where both are locked.
        QVERIFY(read->isEnabled());
        QCOMPARE(c.status(), QString("Writing OTP"));
        QCOMPARE(edit->text(), shown);
        // Everything below depends on this wait: the final status, the frame log and the memory
        // are settled only when the caption is back.
        QTRY_COMPARE_WITH_TIMEOUT(write->text(), QString("Write"), 5000);
        QVERIFY(write->isEnabled());
        QCOMPARE(c.status(), QString("Write successfully"));
        // Comparing the whole list fixes the order, 11 before 13, and rules out extra frames
        // between or after the two sequences.
        QCOMPARE(toolFrames(c.tool),
                 writeSequenceFrames(4, 11, at11) + writeSequenceFrames(4, 13, at13));
        QCOMPARE(c.memory(4, 11), at11);
        QCOMPARE(c.memory(4, 13), at13);
    }

    // A trigger point the driver cannot take: nothing is sent and the typed
    // text stays. The read that follows is all the link carries afterwards.
    void triggerPointRefused_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        const QString range = "NTC trigger point must be 80 to 120 ℃: nothing written";
        QTest::newRow("5") << "5" << range;
        QTest::newRow("150") << "150" << range;
        QTest::newRow("-3") << " -3" << range;
        QTest::newRow("abc") << "abc"
                             << "NTC trigger point must be a whole number, 80 to 120 ℃: nothing "
                                "written";
    }

    void triggerPointRefused()
    {
        QFETCH(QString, typed);
        QFETCH(QString, message);
        ConnectedWindow c;
        QVERIFY(c.waitConnected());
        c.tool.clearLog();
        auto* edit = c.get<QLineEdit>("lineEditHighOTP");
        auto* write = c.get<QPushButton>("btnOTPWrite");
        edit->setText(typed);
        QTest::mouseClick(write, Qt::LeftButton);
        QVERIFY(write->isEnabled());
        QCOMPARE(write->text(), QString("Write"));
        QCOMPARE(c.status(), message);
        QCOMPARE(edit->text(), typed);
        QTest::mouseClick(c.get<QPushButton>("btnAddressModeRead"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(c.status(), QString("Read successfully."), 5000);
        QCOMPARE(toolFrames(c.tool), readSequenceFrames(8, 4));
        QCOMPARE(c.memory(4, 11), 100);
    }

    // The two writes form a chain. When the one to location 11 gets no reply the chain ends, so
    // location 13 keeps 110 instead of the 100 that an input of 90 would bring.
    void triggerPointFirstLinkFails()
    {
        ConnectedWindow c;
        QVERIFY(c.waitConnected());
        SimFault f;
        f.kind = SimFault::NoReply;
        f.match = SimFault::writeTo(4, 11);
        c.tool.addFault(f);
        c.tool.clearLog();
        c.get<QLineEdit>("lineEditHighOTP")->setText("90");
        auto* write = c.get<QPushButton>("btnOTPWrite");
        QTest::mouseClick(write, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(write->text(), QString("Write"), 5000);
        QCOMPARE(c.status(), QString("Write failed"));
        // One write sequence takes nine frames, so a second sequence would push the count above 9.
        QCOMPARE(toolFrames(c.tool).size(), 9); // location 13 never written
        QCOMPARE(c.memory(4, 13), 110);
    }

    // Pairs a stored byte with what the widget must show after a read. Bytes other than 0 and 1
    // are included, because a driver may hold them even though the window writes neither.
    void reads_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("bank");
        QTest::addColumn<int>("location");
        QTest::addColumn<int>("stored");
        QTest::addColumn<QString>("widget");
        QTest::addColumn<QString>("shown");
        QTest::newRow("address mode 0")
            << "btnAddressModeRead" << 8 << 4 << 0 << "ComBoxAddressMode"
            << "Single address";
        QTest::newRow("address mode 1")
            << "btnAddressModeRead" << 8 << 4 << 1 << "ComBoxAddressMode"
            << "Multiple addresses";
        // A stored 2 shows the same choice as a 1, so the display tells zero from nonzero and does
        // not use the byte as an index.
        QTest::newRow("address mode 2")
            << "btnAddressModeRead" << 8 << 4 << 2 << "ComBoxAddressMode"
            << "Multiple addresses";
        QTest::newRow("bus power 0") << "btnDALIPowerRead" << 201 << 6 << 0 << "ComBoxDALIPower"
                                     << "Disable";
        QTest::newRow("bus power 7") << "btnDALIPowerRead" << 201 << 6 << 7 << "ComBoxDALIPower"
                                     << "Enable";
        // 200 lies above the 120 that a write allows, yet is shown unchanged: clamping belongs to
        // writing, not to reading.
        QTest::newRow("trigger point 200") << "btnOTPRead" << 4 << 11 << 200 << "lineEditHighOTP"
                                           << "200";
    }

    // Puts the byte straight into the simulated driver, so the only way the widget can learn it is
    // through the read under test.
    void reads()
    {
        QFETCH(QString, button);
        QFETCH(int, bank);
        QFETCH(int, location);
        QFETCH(int, stored);
        QFETCH(QString, widget);
        QFETCH(QString, shown);
        ConnectedWindow c;
        QVERIFY(c.waitConnected());
        c.setMemory(bank, location, stored);
        // Start from the other choice so the read has to change it.
        if (auto* combo = c.get<QComboBox>(qPrintable(widget)))
            combo->setCurrentIndex(combo->findText(shown) == 0 ? 1 : 0);
        c.tool.clearLog();
        auto* b = c.get<QPushButton>(qPrintable(button));
        QTest::mouseClick(b, Qt::LeftButton);
        QCOMPARE(b->text(), QString("Reading"));
        QTRY_COMPARE_WITH_TIMEOUT(b->text(), QString("Read"), 5000);
        QVERIFY(b->isEnabled());
        QCOMPARE(c.status(), QString("Read successfully."));
        // The widget column names either a combo box or a line edit. A null result from the combo
        // lookup selects the line edit check.
        if (auto* combo = c.get<QComboBox>(qPrintable(widget)))
            QCOMPARE(combo->currentText(), shown);
        else
            QCOMPARE(c.get<QLineEdit>(qPrintable(widget))->text(), shown);
        QCOMPARE(toolFrames(c.tool), readSequenceFrames(bank, location));
    }

    // The index column does double duty: it is the choice set in the combo box and also the byte
    // expected in memory. The other column names the Read button that must be locked together with
    // the Write button.
    void writes_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("other");
        QTest::addColumn<QString>("combo");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("bank");
        QTest::addColumn<int>("location");
        QTest::addColumn<QString>("progress");
        QTest::addColumn<QString>("done");
        QTest::newRow("multiple addresses")
            << "btnAddressModeWrite"
            << "btnAddressModeRead"
            << "ComBoxAddressMode" << 1 << 8 << 4 << "Writing address mode"
            << "Write successfully.";
        QTest::newRow("single address")
            << "btnAddressModeWrite"
            << "btnAddressModeRead"
            << "ComBoxAddressMode" << 0 << 8 << 4 << "Writing address mode"
            << "Write successfully.";
        QTest::newRow("bus power enable")
            << "btnDALIPowerWrite"
            << "btnDALIPowerRead"
            << "ComBoxDALIPower" << 1 << 201 << 6 << "Writing DALI power state"
            << "Write successfully.";
        QTest::newRow("bus power disable")
            << "btnDALIPowerWrite"
            << "btnDALIPowerRead"
            << "ComBoxDALIPower" << 0 << 201 << 6 << "Writing DALI power state"
            << "Write successfully.";
    }

    // Follows one combo box setting from the click to the stored byte, including the locking of
    // both buttons while the sequence runs.
    void writes()
    {
        QFETCH(QString, button);
        QFETCH(QString, other);
        QFETCH(QString, combo);
        QFETCH(int, index);
        QFETCH(int, bank);
        QFETCH(int, location);
        QFETCH(QString, progress);
        QFETCH(QString, done);
        ConnectedWindow c;
        QVERIFY(c.waitConnected());
        // 9 is neither of the two indexes, so the memory check passes only if the write really
        // stored something. A driver already holding 0 would hide a lost write of 0.
        c.setMemory(bank, location, 9);
        c.get<QComboBox>(qPrintable(combo))->setCurrentIndex(index);
        c.tool.clearLog();
        auto* b = c.get<QPushButton>(qPrintable(button));
        auto* o = c.get<QPushButton>(qPrintable(other));
        QTest::mouseClick(b, Qt::LeftButton);
        QCOMPARE(b->text(), QString("Writing"));
        QVERIFY(!b->isEnabled() && !o->isEnabled());
        QCOMPARE(c.status(), progress);
        QTRY_COMPARE_WITH_TIMEOUT(b->text(), QString("Write"), 5000);
        QVERIFY(b->isEnabled() && o->isEnabled());
        QCOMPARE(c.status(), done);
        QCOMPARE(c.memory(bank, location), index);
        QCOMPARE(toolFrames(c.tool), writeSequenceFrames(bank, location, index));
    }

    // The texts are compared exactly, and they differ in wording and in the final full stop, so a
    // changed message needs its row changed too. A failing trigger point write has its own test,
    // triggerPointFirstLinkFails.
    void failures_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("message");
        QTest::newRow("address mode write") << "btnAddressModeWrite"
                                            << "Write"
                                            << "Write address mode failed.";
        QTest::newRow("address mode read") << "btnAddressModeRead"
                                           << "Read"
                                           << "Read address mode failed";
        QTest::newRow("bus power write") << "btnDALIPowerWrite"
                                         << "Write"
                                         << "Write failed.";
        QTest::newRow("bus power read") << "btnDALIPowerRead"
                                        << "Read"
                                        << "Read failed";
        QTest::newRow("trigger point read") << "btnOTPRead"
                                            << "Read"
                                            << "Read failed";
    }

    // Silences the tool completely and checks that the button recovers and the matching message
    // appears.
    void failures()
    {
        QFETCH(QString, button);
        QFETCH(QString, caption);
        QFETCH(QString, message);
        ConnectedWindow c;
        QVERIFY(c.waitConnected());
        auto* edit = c.get<QLineEdit>("lineEditHighOTP");
        // The 77 is a marker: a failed trigger point read must leave the field as it was instead
        // of emptying or replacing it.
        edit->setText("77");
        SimFault f;
        f.kind = SimFault::NoReply;
        // The fault has no limited count, so a repeated frame meets silence as well. It is added
        // after the connection is up, so it hits just the operation under test.
        f.times = -1;
        f.match = SimFault::any();
        c.tool.addFault(f);
        auto* b = c.get<QPushButton>(qPrintable(button));
        QTest::mouseClick(b, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(b->text(), caption, 5000);
        QVERIFY(b->isEnabled());
        QCOMPARE(c.status(), message);
        QCOMPARE(edit->text(), QString("77"));
    }

    // Shows that slider and spin box can disagree, and that btnDimming then sends the spin box
    // value.
    void dimmingSendsTheSpinBoxLevel()
    {
        ConnectedWindow c;
        QVERIFY(c.waitConnected());
        auto* slider = c.get<QSlider>("horizontalSliderLevel");
        auto* spin = c.get<QSpinBox>("spinDimminglevel");
        QCOMPARE(spin->maximum(), 254);
        QCOMPARE(slider->maximum(), 254);

        // Dragging the handle moves the spin box.
        QStyleOptionSlider opt;
        // initFrom() copies only the general widget state. Range, position and orientation have to
        // be filled in by hand, or the style would work out the handle's place from default
        // values.
        opt.initFrom(slider);
        opt.minimum = slider->minimum();
        opt.maximum = slider->maximum();
        opt.sliderPosition = slider->value();
        opt.orientation = slider->orientation();
        const QRect handle = slider->style()->subControlRect(QStyle::CC_Slider, &opt,
                                                             QStyle::SC_SliderHandle, slider);
        // The press has to land on the handle: a press on the groove is a page step, which does
        // not move the spin box.
        const QPoint from = handle.center();
        QTest::mousePress(slider, Qt::LeftButton, {}, from);
        // QTest::mouseMove carries no button state: send the drag by hand.
        QMouseEvent drag(QEvent::MouseMove, from + QPoint(slider->width() / 2, 0), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(slider, &drag);
        QTest::mouseRelease(slider, Qt::LeftButton, {}, from + QPoint(slider->width() / 2, 0));
        QVERIFY(slider->value() > 0);
        QCOMPARE(spin->value(), slider->value());

        // From the spin box the coupling works too: setting 128 moves the slider along.
        spin->setValue(128);
        QCOMPARE(slider->value(), 128);
        // A page step (what a click on the groove does) moves the slider alone.
        slider->triggerAction(QAbstractSlider::SliderPageStepAdd);
        // The two values must differ here, otherwise the frame checked below could not show which
        // widget it came from.
        QVERIFY(slider->value() != 128);
        QCOMPARE(spin->value(), 128);

        c.tool.clearLog();
        QTest::mouseClick(c.get<QPushButton>("btnDimming"), Qt::LeftButton);
        QTRY_COMPARE(toolFrames(c.tool).size(), 1);
        // 128 is 0x80, the spin box value, sent as a broadcast level frame.
        QCOMPARE(toolFrames(c.tool).first(), frame3(0xFE, 0x80, 0x01));
        QTRY_COMPARE(c.tool.withDriver([](SimDriver& d) { return d.arcLevel(); }), 128);
    }

    // A dim request made during a write sequence must be sent after it, not between its frames,
    // which belong together.
    void dimmingWaitsForARunningSequence()
    {
        ConnectedWindow c;
        QVERIFY(c.waitConnected());
        c.get<QSpinBox>("spinDimminglevel")->setValue(200);
        c.tool.clearLog();
        // The gate makes the timing certain: the sequence is held at its first frame until the
        // dimming click has been made.
        FrameGate gate(c.tool, 1);
        QTest::mouseClick(c.get<QPushButton>("btnAddressModeWrite"), Qt::LeftButton);
        QVERIFY(gate.waitReached()); // the write sequence is under way
        QTest::mouseClick(c.get<QPushButton>("btnDimming"), Qt::LeftButton);
        gate.release();
        QTRY_COMPARE_WITH_TIMEOUT(c.get<QPushButton>("btnAddressModeWrite")->text(),
                                  QString("Write"), 5000);
        // Nine frames of the write plus one level frame make ten.
        QTRY_COMPARE(toolFrames(c.tool).size(), 10);
        // The combo box was not touched, so the write stores index 0. The level frame with 200 has
        // to come last.
        QCOMPARE(toolFrames(c.tool), writeSequenceFrames(8, 4, 0) << frame3(0xFE, 200, 1));
        // The delayed dimming must not replace the result message of the write.
        QCOMPARE(c.status(), QString("Write successfully."));
    }
};

// These tests create widgets, so this main function sets up a full QApplication.
QTEST_MAIN(TestBasicSettings)
#include "tst_basicsettings.moc"
