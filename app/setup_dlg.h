#pragma once

#include "framework/afxfile.h"
#include "framework/afxwin.h"
#include "resources/resource.h"

class CSetupDlg : public CDialog {
public:
    enum { IDD = IDD_SETUP };

    CSetupDlg();

    // Shows the success text and the Close button only.
    void EnterFinishedState();

    // The registry records, the installation and the shortcuts: each hands
    // the dialog's directory and flags to the engine function of its own
    // name (system/, install/) and shows the user what it came to.

    // Registry records.
    CString FindPreviousInstallation();
    void ReadShellFolders(const CString& dir, CString& desktop, CString& programs);
    void RegisterAppPath();
    void RegisterUninstall();

    // Installation.
    void ProposeInstallDir();
    BOOL ExtractPayload(const CString& dir);
    BOOL ExtractMember(
        const CString& dir, int i, const BYTE* pBody, DWORD nLength, BYTE* pBuffer, const CTime& fixedTime);
    HRESULT CreateShortcut(CString target, CString linkPath, CString description);

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;

    void OnPaint();
    HCURSOR OnQueryDragIcon();
    void OnInstall();

    DECLARE_MESSAGE_MAP()

public:
    CStatic m_wndDirLabel;
    CEdit m_editInstallDir;
    CString m_strMessage;
    CString m_strInstallDir;
    HICON m_hIcon;
    BOOL m_bInstalled;
    BOOL m_bFreshInstall;
};
