#include "app/setup_dlg.h"

#include "identity/product_identity.h"
#include "install/extract.h"
#include "install/install_dir.h"
#include "install/location.h"
#include "system/registry.h"
#include "system/shortcut.h"
#include "win/ansi_path.h"
#include "win/com.h"

namespace {

// The message box for a failure, the one place extraction talks to the user.
BOOL ReportInstallResult(EInstallResult result)
{
    if (result == kInstallOk)
        return TRUE;
    AfxMessageBox(InstallResultText(result), MB_OK);
    return FALSE;
}

}  // namespace

BEGIN_MESSAGE_MAP(CSetupDlg, CDialog)
ON_WM_PAINT()
ON_WM_QUERYDRAGICON()
ON_BN_CLICKED(IDOK, &CSetupDlg::OnInstall)
END_MESSAGE_MAP()

CSetupDlg::CSetupDlg()
    : CDialog(IDD)
    , m_hIcon(AfxGetApp()->LoadIcon(IDI_SETUP))
    , m_bInstalled(FALSE)
    , m_bFreshInstall(FALSE)
{
}

void CSetupDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_DIR_LABEL, m_wndDirLabel);
    DDX_Control(pDX, IDC_INSTALL_DIR, m_editInstallDir);
    DDX_Text(pDX, IDC_MESSAGE, m_strMessage);
}

BOOL CSetupDlg::OnInitDialog()
{
    CDialog::OnInitDialog();

    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);

    ProposeInstallDir();

    m_editInstallDir.SetWindowText(m_strInstallDir);
    m_strMessage = "The program needs 2 MBytes of free disk space";
    UpdateData(FALSE);
    // The focus goes to the first tab stop, the OK button.
    return TRUE;
}

// Draws the icon centred in the client area of the minimized dialog.
void CSetupDlg::OnPaint()
{
    if (!IsIconic()) {
        Default();
        return;
    }
    CPaintDC dc(this);
    SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.m_hDC), 0);

    const int cxIcon = ::GetSystemMetrics(SM_CXICON);
    const int cyIcon = ::GetSystemMetrics(SM_CYICON);
    RECT rect;
    GetClientRect(&rect);
    const int x = (rect.right - rect.left - cxIcon + 1) / 2;
    const int y = (rect.bottom - rect.top - cyIcon + 1) / 2;
    dc.DrawIcon(x, y, m_hIcon);
}

HCURSOR CSetupDlg::OnQueryDragIcon()
{
    return m_hIcon;
}

void CSetupDlg::EnterFinishedState()
{
    m_strMessage = "The program has been successfully installed";
    UpdateData(FALSE);
    GetDlgItem(IDOK).ShowWindow(SW_HIDE);
    SetDlgItemText(IDCANCEL, "Close");
    m_editInstallDir.ShowWindow(SW_HIDE);
    m_wndDirLabel.ShowWindow(SW_HIDE);
}

// The installation, step by step: the engine does the work and returns what
// it came to; the dialog keeps the directory and the flags, and asks and
// tells the user.

void CSetupDlg::ProposeInstallDir()
{
    m_strInstallDir = FindPreviousInstallation();
    if (!m_strInstallDir.IsEmpty()) {
        m_bFreshInstall = FALSE;
        if (AfxMessageBox("A previous Installation Found\r\nReinstall?", MB_YESNO) != IDYES)
            EndDialog(IDCANCEL);
        return;
    }
    m_bFreshInstall = TRUE;
    m_strInstallDir = DefaultInstallDir();
}

BOOL CSetupDlg::ExtractPayload(const CString& dir)
{
    return ReportInstallResult(::ExtractPayload(dir));
}

// A pass of its own: it fills the installed names it indexes, as
// the whole pass does at its start.
BOOL CSetupDlg::ExtractMember(
    const CString& dir, int i, const BYTE* pBody, DWORD nLength, BYTE* pBuffer, const CTime& fixedTime)
{
    FillInstallFiles();
    return ReportInstallResult(::ExtractMember(dir, i, pBody, nLength, pBuffer, fixedTime));
}

// What pressing OK does: the whole installation, in one fixed order, stopping
// at the first failure it reports. Nothing already written is undone.
void CSetupDlg::OnInstall()
{
    if (m_bInstalled) {
        CDialog::OnCancel();
        return;
    }

    CString typed;
    m_editInstallDir.GetWindowText(typed);
    const CString dir = InstallDirFromTyped(typed);

    // The link folders after the directory: the install directory is no
    // link folder.
    CString desktop, programs;
    ReadShellFolders(dir, desktop, programs);

    // m_strInstallDir is still the record.
    switch (CreateInstallDir(dir, m_bFreshInstall, m_strInstallDir)) {
    case kInstallDirCreated:
    case kInstallDirReinstall:
        break;
    case kInstallDirExists:
        if (AfxMessageBox("Directory already exixts\r\nContinue?", MB_YESNO) != IDYES)
            return;
        break;
    case kInstallDirFailed:
        AfxMessageBox("Cannot create directory", MB_OK);
        return;
    }

    if (!ExtractPayload(dir))
        return;

    EnterFinishedState();

    {
        // COM for the links and the records; a failed initialization is not
        // examined, and not balanced by an uninitialization either.
        const CComInit com;
        const CString target = AnsiJoinPath(dir, kInstallFiles[0]);
        // A folder that is missing or kept out is empty: without it the link
        // would land in the root of the current drive, and is left out.
        if (!desktop.IsEmpty())
            CreateShortcut(target, AnsiJoinPath(desktop, kLinkFileName), kLinkDescription);
        if (!programs.IsEmpty())
            CreateShortcut(target, AnsiJoinPath(programs, kLinkFileName), kLinkDescription);
        m_strInstallDir = dir;
        RegisterAppPath();
        RegisterUninstall();
    }

    m_bInstalled = TRUE;
}

// The registry records and the shortcuts, for the dialog's directory.

CString CSetupDlg::FindPreviousInstallation()
{
    return ::FindPreviousInstallation();
}

void CSetupDlg::ReadShellFolders(const CString& dir, CString& desktop, CString& programs)
{
    ::ReadShellFolders(dir, desktop, programs);
}

void CSetupDlg::RegisterAppPath()
{
    ::RegisterAppPath(m_strInstallDir);
}

void CSetupDlg::RegisterUninstall()
{
    ::RegisterUninstall(m_strInstallDir);
}

HRESULT CSetupDlg::CreateShortcut(CString target, CString linkPath, CString description)
{
    return ::CreateShortcut(target, linkPath, description);
}
