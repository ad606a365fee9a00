#include "app/setup_dlg.h"

#include "system/registry.h"
#include "system/shortcut.h"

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

// The registry records and the shortcuts, for the dialog's directory.

CString CSetupDlg::FindPreviousInstallation()
{
    return ReadPreviousInstallDir();
}

void CSetupDlg::ReadShellFolders(CString& desktop, CString& programs)
{
    ReadShellFolderPaths(desktop, programs);
}

void CSetupDlg::RegisterAppPath()
{
    WriteAppPathRecord(m_strInstallDir);
}

void CSetupDlg::RegisterUninstall()
{
    WriteUninstallRecord(m_strInstallDir);
}

HRESULT CSetupDlg::CreateShortcut(CString target, CString linkPath, CString description)
{
    return CreateShortcutFile(target, linkPath, description);
}
