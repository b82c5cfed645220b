// The gas-quality dialog: shows the settings it is given, returns what the operator set, and
// refuses limits the wrong way round.
#include "gas/ui/GasQualityDlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "settings/Settings.h"
#include "support/ProgramDir.h"

namespace gas {
namespace {

THromoData ThreeComponents() {
    THromoData d;
    d.Count = 3;
    d.TimeWindow[0].Name = QStringLiteral("Метан");
    d.TimeWindow[1].Name = QStringLiteral("Азот");
    d.TimeWindow[2].Name = QStringLiteral("Сера");
    return d;
}

// Looks up a child widget by object name and, if it is missing, records a failure carrying that
// name.
template <class W> W* Find(QWidget& dlg, const char* name) {
    W* w = dlg.findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

TEST(GasQualityDlgTest, ShowsAndReturnsTheSettings) {
    TGasSettings s;
    s.Species[0] = *FindSpecies("CH4");
    s.Percent[2] = false;
    s.Conditions = {TCombustion::T15, TMetering::T0, 98, 102};
    TGasQualityDlg dlg(ThreeComponents(), s);
    EXPECT_EQ(dlg.Settings(), s);
    EXPECT_EQ(dlg.findChild<QComboBox*>(QStringLiteral("cbSpecies4")), nullptr);

    QComboBox* n2 = Find<QComboBox>(dlg, "cbSpecies2");
    n2->setCurrentIndex(n2->findData(*FindSpecies("N2")));
    Find<QCheckBox>(dlg, "chPercent3")->setChecked(true);
    Find<QComboBox>(dlg, "cbMetering")->setCurrentIndex(3);
    Find<QDoubleSpinBox>(dlg, "seTotalHigh")->setValue(103.5);
    QTest::mouseClick(Find<QPushButton>(dlg, "bbOk"), Qt::LeftButton);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    const TGasSettings r = dlg.Settings();
    EXPECT_EQ(r.Species[1], *FindSpecies("N2"));
    EXPECT_TRUE(r.Percent[2]);
    EXPECT_EQ(r.Conditions.Metering, TMetering::T20);
    EXPECT_EQ(r.Conditions.TotalHigh, 103.5);
    EXPECT_TRUE(r.Enabled());
}

TEST(GasQualityDlgTest, RefusesLowLimitAboveHigh) {
    TGasQualityDlg dlg(ThreeComponents(), TGasSettings());
    QString told;
    // Replacing ShowError captures the message instead of showing it, so no window blocks the
    // test.
    dlg.ShowError = [&](const QString& t) { told = t; };
    // A low limit of 104 is above the default high limit, so OK must leave the dialog unaccepted.
    Find<QDoubleSpinBox>(dlg, "seTotalLow")->setValue(104);
    QTest::mouseClick(Find<QPushButton>(dlg, "bbOk"), Qt::LeftButton);
    EXPECT_NE(dlg.result(), QDialog::Accepted);
    EXPECT_FALSE(told.isEmpty());
}

// What the settings dialog's button does: the dialog on Lumeq.Ini, saved on OK, keeping what
// components past the count had.
TEST(GasQualityDlgTest, EditSavesToTheSettingsFile) {
    // The temporary program directory gives this test its own settings file. Species[5] lies past
    // the three rows shown and must survive the save.
    TTempProgramDir dir;
    TGasSettings before;
    before.Species[5] = *FindSpecies("He");
    SaveGasSettings(before);

    bool seen = false;
    // A zero-delay timer fires only once EditGasSettings has entered the dialog's modal loop,
    // which is when activeModalWidget finds the dialog. seen proves the callback actually reached
    // it.
    QTimer::singleShot(0, [&] {
        auto* dlg = qobject_cast<TGasQualityDlg*>(QApplication::activeModalWidget());
        if (!dlg)
            return;
        seen = true;
        QComboBox* cb = Find<QComboBox>(*dlg, "cbSpecies1");
        cb->setCurrentIndex(cb->findData(*FindSpecies("CH4")));
        QTest::mouseClick(Find<QPushButton>(*dlg, "bbOk"), Qt::LeftButton);
    });
    EXPECT_TRUE(EditGasSettings(ThreeComponents(), nullptr));
    EXPECT_TRUE(seen);
    const TGasSettings after = LoadGasSettings();
    EXPECT_EQ(after.Species[0], *FindSpecies("CH4"));
    EXPECT_EQ(after.Species[5], *FindSpecies("He"));

    // Cancel leaves the file alone.
    QTimer::singleShot(0, [&] {
        if (auto* dlg = qobject_cast<TGasQualityDlg*>(QApplication::activeModalWidget()))
            QTest::mouseClick(Find<QPushButton>(*dlg, "bbCancel"), Qt::LeftButton);
    });
    // Cancel returns false, even with an empty THromoData (Count 0), and the saved settings stay
    // equal to after.
    EXPECT_FALSE(EditGasSettings(THromoData(), nullptr));
    EXPECT_EQ(LoadGasSettings(), after);
}

// OK without an edit leaves the file exactly as it was, even where the dialog shows a limit
// rounded (more decimals than it shows) or clamped (beyond its range).
TEST(GasQualityDlgTest, OkWithoutAnEditLeavesTheFileByteForByte) {
    // The three files are: one with no section, one with values the dialog rounds (97.125), clamps
    // (250) or holds as a metering label (15.55), and one with a lower-case key and a trailing
    // zero (100.20). OK must rewrite none of them, and the CRLF endings and the other section must
    // be kept.
    TTempProgramDir dir;
    for (const QByteArray& section :
         {QByteArray(""),
          QByteArray("[GasQuality]\r\nSpecies1=CH4\r\nTotalLow=97.125\r\n"
                     "TotalHigh=250\r\nMetering=15.55\r\n"),
          QByteArray("[GasQuality]\r\nspecies2=N2\r\nTotalLow=99.8\r\nTotalHigh=100.20\r\n")}) {
        const QByteArray before = "[DAC]\r\nSourse=/dev/ttyS0\r\n" + section;
        {
            // The inner scope closes the file before the dialog reads it.
            QFile f(SettingsFileName());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(before);
        }
        QTimer::singleShot(0, [&] {
            if (auto* dlg = qobject_cast<TGasQualityDlg*>(QApplication::activeModalWidget()))
                QTest::mouseClick(Find<QPushButton>(*dlg, "bbOk"), Qt::LeftButton);
        });
        EXPECT_TRUE(EditGasSettings(ThreeComponents(), nullptr));
        QFile f(SettingsFileName());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll().toStdString(), before.toStdString());
    }
}

} // namespace
} // namespace gas
