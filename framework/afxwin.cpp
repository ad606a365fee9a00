/*
 * Routes Windows messages to member functions through static tables and runs modal dialogs on top
 * of that. DoModal passes the object to DialogProc, which stores it with the window and hands
 * later messages to OnWndMsg. UpdateData drives the exchange functions, from members to controls
 * when the dialog opens and back when OK is pressed. The application object registers itself on
 * construction, which has to happen before AfxWinMain or DoModal asks for it.
 */
#include "afxwin.h"

namespace {

CWinApp* g_pApp = nullptr;

}  // namespace

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap()
{
    static const AFX_MSGMAP_ENTRY kNoEntries[] = { { 0, 0, 0, AfxSig_end, nullptr } };
    static const AFX_MSGMAP kMap = { nullptr, &kNoEntries[0] };
    return &kMap;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const
{
    return GetThisMessageMap();
}

BOOL CCmdTarget::OnWndMsg(UINT nMessage, WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    (void)lParam;
    // GetMessageMap is virtual, so the search starts at the most derived class, and an entry there
    // hides the same one in a base. The root map has no base getter, which ends the loop.
    for (const AFX_MSGMAP* pMap = GetMessageMap(); pMap; pMap = pMap->pfnGetBaseMap ? pMap->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* pEntry = pMap->lpEntries; pEntry->nSig != AfxSig_end; ++pEntry) {
            if (pEntry->nMessage != nMessage)
                continue;
            // A command has its id in the low word and its notification code in the high word:
            // 0x030003E8 is id 1000 with code 0x300, which an ON_COMMAND entry with code 0 doesn't
            // match.
            if (nMessage == WM_COMMAND && (pEntry->nID != LOWORD(wParam) || pEntry->nCode != HIWORD(wParam)))
                continue;
            switch (pEntry->nSig) {
            case AfxSig_vv:
                (this->*pEntry->pfn)();
                *pResult = 0;
                break;
            case AfxSig_hv: {
                // Stored as AFX_PMSG by ON_WM_QUERYDRAGICON; cast back to its own shape.
                auto pfn = reinterpret_cast<HCURSOR (CCmdTarget::*)()>(pEntry->pfn);
                *pResult = reinterpret_cast<LRESULT>((this->*pfn)());
                break;
            }
            case AfxSig_end:
                break;
            }
            return TRUE;
        }
    }
    return FALSE;
}

void CWnd::GetWindowText(CString& str) const
{
    const int nLength = ::GetWindowTextLengthA(m_hWnd);
    ::GetWindowTextA(m_hWnd, str.GetBuffer(nLength), nLength + 1);
    str.ReleaseBuffer();
}

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl)
{
    if (!rControl.m_hWnd)
        rControl.m_hWnd = ::GetDlgItem(pDX->m_pDlgWnd->m_hWnd, nIDC);
}

void DDX_Text(CDataExchange* pDX, int nIDC, CString& value)
{
    CWnd wndControl = pDX->m_pDlgWnd->GetDlgItem(nIDC);
    if (pDX->m_bSaveAndValidate)
        wndControl.GetWindowText(value);
    else
        wndControl.SetWindowText(value);
}

// The handlers are virtual, so a derived dialog's OnOK or OnCancel is reached through these
// entries without one of its own.
BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_COMMAND(IDOK, &CDialog::OnOK)
ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd)
    : m_nIDTemplate(nIDTemplate)
    , m_pParentWnd(pParentWnd)
{
}

INT_PTR CDialog::DoModal()
{
    const HWND hWndParent = m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr;
    const INT_PTR nResult = ::DialogBoxParamA(AfxGetApp()->m_hInstance, MAKEINTRESOURCEA(m_nIDTemplate), hWndParent,
        DialogProc, reinterpret_cast<LPARAM>(this));
    m_hWnd = nullptr;
    return nResult;
}

BOOL CDialog::UpdateData(BOOL bSaveAndValidate)
{
    CDataExchange dx(this, bSaveAndValidate);
    DoDataExchange(&dx);
    return TRUE;
}

BOOL CDialog::OnInitDialog()
{
    // An override that skips this base call opens with its controls neither attached nor filled,
    // unless it calls UpdateData itself.
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::DoDataExchange(CDataExchange* /*pDX*/)
{
}

void CDialog::OnOK()
{
    // The controls are read while they still exist. Cancel ends without this step, so the members
    // keep their values.
    if (UpdateData(TRUE))
        EndDialog(IDOK);
}

void CDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

void CDialog::CenterOnScreen()
{
    RECT rcDlg;
    ::GetWindowRect(m_hWnd, &rcDlg);
    MONITORINFO mi = {};
    mi.cbSize = sizeof(mi);
    ::GetMonitorInfoA(::MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTOPRIMARY), &mi);
    const RECT& rcArea = mi.rcWork;
    // The area's own origin is added because a monitor need not start at 0. With a work area from
    // 0 to 1920 and a dialog 400 wide, x is (1920 - 400) / 2 = 760.
    const int x = rcArea.left + (rcArea.right - rcArea.left - (rcDlg.right - rcDlg.left)) / 2;
    const int y = rcArea.top + (rcArea.bottom - rcArea.top - (rcDlg.bottom - rcDlg.top)) / 2;
    ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The one dialog procedure: remembers the object at WM_INITDIALOG and
// sends every later message through its message map.
INT_PTR CALLBACK CDialog::DialogProc(HWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam)
{
    CDialog* pDlg;
    if (nMessage == WM_INITDIALOG) {
        pDlg = reinterpret_cast<CDialog*>(lParam);
        ::SetWindowLongPtrA(hWnd, DWLP_USER, lParam);
        pDlg->m_hWnd = hWnd;
        RECT rcBefore;
        ::GetWindowRect(hWnd, &rcBefore);
        const BOOL bResult = pDlg->OnInitDialog();
        // A dialog left at the template's position 0, 0 and not moved by its
        // initialization is centred, as the class library does.
        RECT rcAfter;
        ::GetWindowRect(hWnd, &rcAfter);
        if (!pDlg->m_pParentWnd && rcAfter.left == rcBefore.left && rcAfter.top == rcBefore.top && rcBefore.left == 0
            && rcBefore.top == 0)
            pDlg->CenterOnScreen();
        return bResult;
    }

    pDlg = reinterpret_cast<CDialog*>(::GetWindowLongPtrA(hWnd, DWLP_USER));
    // Some messages, such as WM_SETFONT, arrive before WM_INITDIALOG, when no object is stored
    // yet.
    if (!pDlg)
        return FALSE;

    LRESULT lResult = 0;
    // A handler can send its own dialog a message and so re-enter this procedure. Saving the flag
    // keeps a Default call in the inner message from changing the outcome of the outer one.
    const BOOL bSaved = pDlg->m_bHandled;
    pDlg->m_bHandled = TRUE;
    BOOL bHandled = pDlg->OnWndMsg(nMessage, wParam, lParam, &lResult);
    // Commands the dialog does not handle go on to the application.
    if (!bHandled && nMessage == WM_COMMAND && AfxGetApp())
        bHandled = AfxGetApp()->OnWndMsg(nMessage, wParam, lParam, &lResult);
    bHandled = bHandled && pDlg->m_bHandled;
    pDlg->m_bHandled = bSaved;
    if (!bHandled)
        return FALSE;
    // For this message the dialog manager takes the procedure's return value itself as the result,
    // not DWLP_MSGRESULT.
    if (nMessage == WM_QUERYDRAGICON)
        return static_cast<INT_PTR>(lResult);
    ::SetWindowLongPtrA(hWnd, DWLP_MSGRESULT, lResult);
    return TRUE;
}

CPaintDC::CPaintDC(CWnd* pWnd)
    : m_hWnd(pWnd->m_hWnd)
{
    // BeginPaint clears the update region; without it Windows would keep sending WM_PAINT.
    m_hDC = ::BeginPaint(m_hWnd, &m_ps);
}

CPaintDC::~CPaintDC()
{
    ::EndPaint(m_hWnd, &m_ps);
}

BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
END_MESSAGE_MAP()

CWinApp::CWinApp(LPCSTR lpszAppName)
    : m_pMainWnd(nullptr)
    , m_hInstance(nullptr)
    , m_lpszAppName(lpszAppName)
{
    g_pApp = this;
}

BOOL CWinApp::InitInstance()
{
    return TRUE;
}

HICON CWinApp::LoadIcon(UINT nIDResource) const
{
    return ::LoadIconA(m_hInstance, MAKEINTRESOURCEA(nIDResource));
}

// Windows has drawn controls in three dimensions itself since Windows 95;
// there is no separate library left to load.
BOOL CWinApp::Enable3dControls()
{
    return TRUE;
}

void CWinApp::OnHelp()
{
    ::WinHelpA(m_pMainWnd ? m_pMainWnd->m_hWnd : nullptr, m_strHelpFilePath, HELP_FINDER, 0);
}

void CWinApp::InitApplication(HINSTANCE hInstance)
{
    m_hInstance = hInstance;

    char szModule[MAX_PATH];
    const DWORD nLength = ::GetModuleFileNameA(hInstance, szModule, MAX_PATH);
    // A length of MAX_PATH means the path was cut off, so it is dropped rather than used in part.
    const CString strModule(szModule, nLength < MAX_PATH ? static_cast<int>(nLength) : 0);
    int nDot = strModule.GetLength();
    int nName = 0;
    // By characters: a second byte of a double-byte character may be 0x5C.
    for (LPCSTR p = strModule; *p; p = ::CharNextA(p)) {
        const int i = static_cast<int>(p - static_cast<LPCSTR>(strModule));
        if (*p == '\\' || *p == '/') {
            // A separator also undoes a dot found so far, as that belonged to a folder. For
            // C:\My.App\SETUP.EXE nDot goes 19, 5, 19, 15 and nName ends at 10, giving the name
            // SETUP and the help file C:\My.App\SETUP.HLP.
            nName = i + 1;
            nDot = strModule.GetLength();
        } else if (*p == '.') {
            nDot = i;
        }
    }
    m_strHelpFilePath = strModule.Left(nDot) + ".HLP";

    if (m_lpszAppName) {
        m_strAppName = m_lpszAppName;
        return;
    }
    char szTitle[256];
    if (::LoadStringA(hInstance, AFX_IDS_APP_TITLE, szTitle, sizeof(szTitle)) > 0)
        m_strAppName = szTitle;
    else
        m_strAppName = strModule.Mid(nName, nDot - nName);
}

CWinApp* AfxGetApp()
{
    return g_pApp;
}

// Dialogs of this layer host no ActiveX controls, so there is no container
// support to switch on.
void AfxEnableControlContainer()
{
}

int AfxMessageBox(LPCSTR lpszText, UINT nType)
{
    CWinApp* pApp = AfxGetApp();
    const HWND hWndOwner = pApp && pApp->m_pMainWnd ? pApp->m_pMainWnd->m_hWnd : nullptr;
    LPCSTR lpszCaption = pApp && !pApp->m_strAppName.IsEmpty() ? static_cast<LPCSTR>(pApp->m_strAppName) : nullptr;
    return ::MessageBoxA(hWndOwner, lpszText, lpszCaption, nType);
}

int AfxWinMain(HINSTANCE hInstance)
{
    CWinApp* pApp = AfxGetApp();
    if (!pApp)
        return 1;
    pApp->InitApplication(hInstance);
    // No message loop follows, so the program's dialogs have to run inside InitInstance. Its
    // result isn't used.
    pApp->InitInstance();
    return 0;
}
