// The component colour and name dialog, driven while it is shown modally.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

#include "app/ChngColor.h"
#include "app/Texts.h"

namespace {

// Runs `operate` on the dialog once it is up (Edit's modal loop is running), then clicks
// `button`.
bool EditWith(TChngColor& dlg, int number, QString& name, TColor& colour,
              const std::function<void(TChngColor&)>& operate, const char* button) {
    bool ran = false;
    QTimer::singleShot(0, &dlg, [&] {
        ran = true;
        operate(dlg);
        QTest::mouseClick(dlg.findChild<QPushButton*>(button), Qt::LeftButton);
    });
    const bool ok = dlg.Edit(number, name, colour);
    EXPECT_TRUE(ran);
    return ok;
}

QSlider* Slider(TChngColor& d, const char* name) {
    return d.findChild<QSlider*>(name);
}

} // namespace

TEST(ChngColor, ShowsTheComponentAndMovesInSteps) {
    TChngColor dlg;
    EXPECT_EQ(dlg.windowTitle(), AppTexts::ColorCaption);
    QString name = "Этан";
    TColor colour = 0x00302010;
    EditWith(
        dlg, 7, name, colour,
        [](TChngColor& d) {
            EXPECT_EQ(d.findChild<QLabel*>("stNumber")->text(), "7");
            EXPECT_EQ(d.findChild<QLineEdit*>("edName")->text(), "Этан");
            EXPECT_EQ(Slider(d, "tbRed")->value(), 0x10);
            EXPECT_EQ(Slider(d, "tbGreen")->value(), 0x20);
            EXPECT_EQ(Slider(d, "tbBlue")->value(), 0x30);
            QSlider* blue = Slider(d, "tbBlue");
            blue->triggerAction(QAbstractSlider::SliderSingleStepAdd);
            EXPECT_EQ(blue->value(), 0x30 + 8);
            blue->triggerAction(QAbstractSlider::SliderPageStepAdd);
            EXPECT_EQ(blue->value(), 0x30 + 8 + 32);
            blue->setValue(255);
            EXPECT_EQ(blue->maximum(), 255);
            const QImage swatch = d.findChild<QWidget*>("pSwatch")->grab().toImage();
            EXPECT_EQ(swatch.pixelColor(swatch.width() / 2, swatch.height() / 2),
                      QColor(0x10, 0x20, 0xFF));
        },
        "bbOk");
    EXPECT_EQ(colour, 0x00FF2010);
}

TEST(ChngColor, OkClearsTheTopByteAndCutsTheNameTo255) {
    struct TCase {
        TColor colour;
        QString name;
        TColor expectColour;
        QString expectName;
    };
    const QString longName = QString(300, QChar(0x0416)); // 300 × "Ж"
    const TCase cases[] = {
        {static_cast<TColor>(0x80000005), "clBtnFace", 0x00000005, "clBtnFace"},
        {0x00ABCDEF, longName, 0x00ABCDEF, longName.left(255)},
    };
    for (const TCase& c : cases) {
        TChngColor dlg;
        QString name = c.name;
        TColor colour = c.colour;
        EXPECT_TRUE(EditWith(
            dlg, 1, name, colour, [](TChngColor&) {}, "bbOk"));
        EXPECT_EQ(colour, c.expectColour);
        EXPECT_EQ(name, c.expectName);
    }
}

TEST(ChngColor, CancelAfterMovingTheSliders_LeavesTheCallersValues) {
    TChngColor dlg;
    QString name = "Бутан";
    TColor colour = 0x00010203;
    const bool ok = EditWith(
        dlg, 4, name, colour,
        [](TChngColor& d) {
            Slider(d, "tbRed")->setValue(200);
            d.findChild<QLineEdit*>("edName")->setText("Другое");
        },
        "bbCancel");
    EXPECT_FALSE(ok);
    EXPECT_EQ(name, "Бутан");
    EXPECT_EQ(colour, 0x00010203);
}

// The name is kept in the settings file's code page 1251: OK refuses a name the code page cannot
// hold, naming its characters, and the dialog stays open until the name is mended.
TEST(ChngColor, ANameOutsideTheFilesCodePageIsRefused) {
    TChngColor dlg;
    QStringList messages;
    dlg.ShowError = [&](const QString& t) { messages << t; };
    QString name = "Метан";
    TColor colour = 0x00010203;
    bool stayedOpen = false;
    const bool ok = EditWith(
        dlg, 2, name, colour,
        [&](TChngColor& d) {
            auto* edit = d.findChild<QLineEdit*>("edName");
            edit->setText(QStringLiteral("CH\u2084 метан"));
            QTest::mouseClick(d.findChild<QPushButton*>("bbOk"), Qt::LeftButton);
            stayedOpen = d.isVisible();
            edit->setText(QStringLiteral("CH4 «метан» №1"));
        },
        "bbOk");
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(messages, QStringList{AppTexts::NotInCodePage.arg(QStringLiteral("CH\u2084 метан"),
                                                                QStringLiteral("\u2084"))});
    EXPECT_TRUE(ok);
    EXPECT_EQ(name, QStringLiteral("CH4 «метан» №1"));
}
