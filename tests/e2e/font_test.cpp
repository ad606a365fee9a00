// The dialog as Wine's own fonts draw it, at the dpi its prefix was set to
// (QLX_E2E_DPI, 96 when unset): a stand-in for MS Sans Serif is wider and
// wraps "Setup Directory:" to "Setup", and without Marlett the caption's
// close box shows the letter "r".
#include "setup_test.h"

namespace e2e {
namespace {

using FontTest = SetupTest;

TEST_F(FontTest, LabelFitsItsControlAndTheCaptionFontIsThere)
{
    const int dpi = std::stoi(EnvOr("QLX_E2E_DPI", "96"));
    ASSERT_NO_FATAL_FAILURE(Open());
    const CProbeResult probe = ProbeDialog(m_dialog.hwnd, CSetupDialog::kLabelId);
    ASSERT_TRUE(probe.answered) << "the probe hook did not answer from setup.exe";
    ASSERT_EQ(probe.logPixelsY, dpi) << "setup.exe does not run at the prefix's dpi";
    EXPECT_EQ(probe.fontHeight, -MulDiv(8, dpi, 72));
    EXPECT_EQ(probe.realizedFace, "MS Sans Serif");
    EXPECT_GT(probe.labelTextWidth, 0);
    EXPECT_LE(probe.labelTextWidth, probe.labelWidth) << "\"Setup Directory:\" does not fit on one line";
    EXPECT_TRUE(probe.hasMarlett);
}

}  // namespace
}  // namespace e2e
