// The setup dialog's members where they do more than hand the dialog's
// state to the engine, which its own tests cover without a dialog.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "app/setup_dlg.h"
#include "identity/product_identity.h"
#include "payload_format.h"
#include "support/files.h"
#include "support/paths.h"
#include "szdd.h"

namespace {

// ExtractMember needs no pass before it: it fills the installed names it
// indexes itself.
TEST(SetupDlgTest, OneMemberAloneIsInstalledUnderItsName)
{
    support::CScratchDir scratch;
    ASSERT_TRUE(scratch.ok()) << scratch.path();
    const char szContent[] = "help\r\n";
    const std::vector<std::uint8_t> szdd
        = SzddCompress(reinterpret_cast<const std::uint8_t*>(szContent), strlen(szContent));
    // A member body as the payload tool makes it: the SZDD file without "SZDD".
    const std::vector<BYTE> body(szdd.begin() + sizeof(kPayloadDroppedSignature), szdd.end());

    kInstallFiles.RemoveAll();
    CSetupDlg dlg;
    std::vector<BYTE> buffer(kExpandBufferSize);
    const CTime fixedTime(kFixedFileYear, kFixedFileMonth, kFixedFileDay, kFixedFileHour, 0, 0, -1);
    ASSERT_TRUE(dlg.ExtractMember(
        scratch.path().c_str(), 1, body.data(), static_cast<DWORD>(body.size()), buffer.data(), fixedTime));
    const auto installed = support::ReadBytes(support::JoinPath(scratch.path(), "QLX.hlp"));
    ASSERT_TRUE(installed);
    EXPECT_EQ(std::string(szContent), std::string(installed->begin(), installed->end()));
}

}  // namespace
