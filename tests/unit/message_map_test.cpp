// Message maps: lookup in the class's own table first, then the base
// classes' tables, then the application's for commands; the shapes of
// handlers; and a real modal run through the dialog procedure.
#include <gtest/gtest.h>

#include "framework/afxwin.h"
#include "unit_test_resource.h"

namespace {

class CTestApp : public CWinApp {
public:
    void OnHelpCommand() { ++m_helpCommands; }
    int m_helpCommands = 0;
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CTestApp, CWinApp)
ON_COMMAND(ID_HELP, &CTestApp::OnHelpCommand)
END_MESSAGE_MAP()

CTestApp g_app;

class CBaseTestDlg : public CDialog {
public:
    CBaseTestDlg()
        : CDialog(IDD_TEST)
    {
    }
    void OnOther() { m_log += "base-other;"; }
    void OnPaint() { m_log += "base-paint;"; }
    CString m_log;
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CBaseTestDlg, CDialog)
ON_BN_CLICKED(IDC_TEST_OTHER, &CBaseTestDlg::OnOther)
ON_WM_PAINT()
END_MESSAGE_MAP()

class CTestDlg : public CBaseTestDlg {
public:
    void OnPaint() { m_log += "paint;"; }
    HCURSOR OnQueryDragIcon() { return reinterpret_cast<HCURSOR>(0x1234); }
    void OnClickedOK() { m_log += "ok;"; }
    void OnCancel() override { m_log += "cancel;"; }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CTestDlg, CBaseTestDlg)
ON_WM_PAINT()
ON_WM_QUERYDRAGICON()
ON_BN_CLICKED(IDOK, &CTestDlg::OnClickedOK)
END_MESSAGE_MAP()

LRESULT Dispatch(CCmdTarget& target, UINT message, WPARAM wparam, BOOL expected = TRUE)
{
    // Starts at -1 so that a result OnWndMsg did not write cannot pass for the value a handler
    // returned.
    LRESULT result = -1;
    EXPECT_EQ(expected, target.OnWndMsg(message, wparam, 0, &result));
    return result;
}

TEST(MessageMap, OwnEntriesComeBeforeTheBaseClasses)
{
    CTestDlg dlg;
    Dispatch(dlg, WM_PAINT, 0);
    Dispatch(dlg, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED));
    EXPECT_STREQ("paint;ok;", dlg.m_log);
}

TEST(MessageMap, UnmatchedEntriesFallThroughToTheChain)
{
    CTestDlg dlg;
    Dispatch(dlg, WM_COMMAND, MAKEWPARAM(IDC_TEST_OTHER, BN_CLICKED));  // from CBaseTestDlg
    Dispatch(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED));        // from CDialog, virtual
    EXPECT_STREQ("base-other;cancel;", dlg.m_log);
}

TEST(MessageMap, CommandsMatchIdAndNotificationCode)
{
    CTestDlg dlg;
    Dispatch(dlg, WM_COMMAND, MAKEWPARAM(IDOK, BN_DOUBLECLICKED), FALSE);
    Dispatch(dlg, WM_COMMAND, MAKEWPARAM(IDC_TEST_TEXT, BN_CLICKED), FALSE);
    Dispatch(dlg, WM_SIZE, 0, FALSE);
    EXPECT_STREQ("", dlg.m_log);
}

TEST(MessageMap, ResultOfAHandlerIsTheMessageResult)
{
    CTestDlg dlg;
    EXPECT_EQ(0x1234, Dispatch(dlg, WM_QUERYDRAGICON, 0));
}

TEST(MessageMap, ApplicationMapIsChainedToItsBase)
{
    Dispatch(g_app, WM_COMMAND, MAKEWPARAM(ID_HELP, 0));
    EXPECT_EQ(1, g_app.m_helpCommands);
}

// A dialog that drives itself: it posts its commands while initializing and
// records what reached it through the real dialog procedure.
class CSelfDrivenDlg : public CDialog {
public:
    CSelfDrivenDlg()
        : CDialog(IDD_TEST)
    {
    }

    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        RECT rc;
        ::GetWindowRect(m_hWnd, &rc);
        // Taken before the dialog is centred; OnOther takes the second rectangle afterwards. The
        // messages below are posted, not sent, so they wait until this function has returned and
        // then arrive in this order. IDOK has to be last, as it ends the dialog.
        m_initRect = rc;
        ::PostMessageA(m_hWnd, WM_COMMAND, MAKEWPARAM(IDC_TEST_OTHER, BN_CLICKED), 0);
        ::PostMessageA(m_hWnd, WM_QUERYDRAGICON, 0, 0);
        ::PostMessageA(m_hWnd, WM_COMMAND, MAKEWPARAM(ID_HELP, 0), 0);
        ::PostMessageA(m_hWnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        return TRUE;
    }
    void DoDataExchange(CDataExchange* dx) override
    {
        DDX_Control(dx, IDC_TEST_TEXT, m_textControl);
        DDX_Text(dx, IDC_TEST_TEXT, m_text);
    }
    void OnOther()
    {
        m_text = "changed";
        // Copies m_text into the control, which is then read back through m_textControl, so the
        // text in the log proves both bindings.
        UpdateData(FALSE);
        CString shown;
        m_textControl.GetWindowText(shown);
        m_log += shown + ";";
        m_log += ::GetWindowLongPtrA(m_hWnd, DWLP_USER) ? "user;" : "nouser;";
        RECT rc;
        ::GetWindowRect(m_hWnd, &rc);
        m_shownRect = rc;
    }
    void OnOK() override
    {
        m_log += "ok;";
        // 42 differs from IDOK, so a DoModal that merely returned the button's id would be
        // noticed.
        EndDialog(42);
    }
    HCURSOR OnQueryDragIcon()
    {
        m_log += "drag;";
        // The expected log holds "drag;" once, so passing the message on must not lead back into
        // this handler.
        Default();
        return nullptr;
    }

    CStatic m_textControl;
    CString m_text = "initial";
    CString m_log;
    RECT m_initRect = {}, m_shownRect = {};
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CSelfDrivenDlg, CDialog)
ON_BN_CLICKED(IDC_TEST_OTHER, &CSelfDrivenDlg::OnOther)
ON_WM_QUERYDRAGICON()
END_MESSAGE_MAP()

TEST(ModalDialog, RunsThroughTheMessageMapAndEndsWithItsResult)
{
    g_app.m_hInstance = ::GetModuleHandleA(nullptr);
    g_app.m_helpCommands = 0;
    CSelfDrivenDlg dlg;
    ASSERT_EQ(42, dlg.DoModal());
    EXPECT_STREQ("changed;user;drag;ok;", dlg.m_log);
    // Commands the dialog leaves alone go to the application.
    EXPECT_EQ(1, g_app.m_helpCommands);
    EXPECT_EQ(nullptr, dlg.m_hWnd);
}

TEST(ModalDialog, TemplateAtTheOriginIsCentredOnTheScreen)
{
    g_app.m_hInstance = ::GetModuleHandleA(nullptr);
    CSelfDrivenDlg dlg;
    ASSERT_EQ(42, dlg.DoModal());
    EXPECT_EQ(0, dlg.m_initRect.left);
    EXPECT_EQ(0, dlg.m_initRect.top);
    MONITORINFO mi = {};
    mi.cbSize = sizeof(mi);
    ::GetMonitorInfoA(::MonitorFromPoint(POINT { 0, 0 }, MONITOR_DEFAULTTOPRIMARY), &mi);
    const RECT& rc = dlg.m_shownRect;
    EXPECT_NEAR((mi.rcWork.left + mi.rcWork.right) / 2, (rc.left + rc.right) / 2, 1);
    EXPECT_NEAR((mi.rcWork.top + mi.rcWork.bottom) / 2, (rc.top + rc.bottom) / 2, 1);
    EXPECT_GT(rc.left, 0);
}

}  // namespace
