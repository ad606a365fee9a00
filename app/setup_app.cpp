#include "app/setup_app.h"

#include "app/setup_dlg.h"

BEGIN_MESSAGE_MAP(CSetupApp, CWinApp)
ON_COMMAND(ID_HELP, &CWinApp::OnHelp)
END_MESSAGE_MAP()

CSetupApp::CSetupApp()
{
}

CSetupApp theApp;

// Runs the setup dialog; FALSE ends the application once it closes.
BOOL CSetupApp::InitInstance()
{
    AfxEnableControlContainer();
    Enable3dControls();

    CSetupDlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal();
    m_pMainWnd = nullptr;
    return FALSE;
}
