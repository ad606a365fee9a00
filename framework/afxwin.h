// Our class-library layer over USER32: the application object, windows with
// static message maps, modal dialogs with data exchange, controls and the
// message box.
#pragma once

#include <windows.h>

#include "afxstr.h"

class CCmdTarget;
class CDataExchange;

// Handler shapes a message map can bind.
enum AfxSig {
    AfxSig_end = 0,
    AfxSig_vv,  // void OnX()
    AfxSig_hv,  // HICON/HCURSOR OnX(): the result is the message's result
};

typedef void (CCmdTarget::*AFX_PMSG)();

struct AFX_MSGMAP_ENTRY {
    UINT nMessage;  // WM_COMMAND for commands and control notifications
    UINT nCode;     // notification code of a WM_COMMAND
    UINT nID;       // control or command id of a WM_COMMAND
    AfxSig nSig;
    AFX_PMSG pfn;
};

struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

#define DECLARE_MESSAGE_MAP()                     \
protected:                                        \
    static const AFX_MSGMAP* GetThisMessageMap(); \
                                                  \
public:                                           \
    const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)        \
    const AFX_MSGMAP* theClass::GetMessageMap() const \
    {                                                 \
        return GetThisMessageMap();                   \
    }                                                 \
    const AFX_MSGMAP* theClass::GetThisMessageMap()   \
    {                                                 \
        [[maybe_unused]] typedef theClass ThisClass;  \
        typedef baseClass TheBaseClass;               \
        static const AFX_MSGMAP_ENTRY _messageEntries[] = {

#define END_MESSAGE_MAP()                                                                           \
    {                                                                                               \
        0, 0, 0, AfxSig_end, nullptr                                                                \
    }                                                                                               \
    }                                                                                               \
    ;                                                                                               \
    static const AFX_MSGMAP messageMap = { &TheBaseClass::GetThisMessageMap, &_messageEntries[0] }; \
    return &messageMap;                                                                             \
    }

#define ON_COMMAND(id, memberFxn) { WM_COMMAND, 0, (id), AfxSig_vv, static_cast<AFX_PMSG>(memberFxn) },
#define ON_BN_CLICKED(id, memberFxn) { WM_COMMAND, BN_CLICKED, (id), AfxSig_vv, static_cast<AFX_PMSG>(memberFxn) },
#define ON_WM_PAINT() { WM_PAINT, 0, 0, AfxSig_vv, static_cast<AFX_PMSG>(&ThisClass::OnPaint) },
#define ON_WM_QUERYDRAGICON()            \
    { WM_QUERYDRAGICON, 0, 0, AfxSig_hv, \
        reinterpret_cast<AFX_PMSG>(static_cast<HCURSOR (CCmdTarget::*)()>(&ThisClass::OnQueryDragIcon)) },

// Anything that can receive messages and commands through a message map.
class CCmdTarget {
public:
    CCmdTarget() = default;
    CCmdTarget(const CCmdTarget&) = delete;
    CCmdTarget& operator=(const CCmdTarget&) = delete;
    virtual ~CCmdTarget() = default;

    // Looks the message up in this object's map, then in its base maps, and
    // calls the first handler found. Returns FALSE when no entry matches.
    BOOL OnWndMsg(UINT nMessage, WPARAM wParam, LPARAM lParam, LRESULT* pResult);

    virtual const AFX_MSGMAP* GetMessageMap() const;

protected:
    static const AFX_MSGMAP* GetThisMessageMap();
};

class CWnd : public CCmdTarget {
public:
    CWnd()
        : m_hWnd(nullptr)
    {
    }
    explicit CWnd(HWND hWnd)
        : m_hWnd(hWnd)
    {
    }

    CWnd GetDlgItem(int nID) const { return CWnd(::GetDlgItem(m_hWnd, nID)); }
    BOOL ShowWindow(int nCmdShow) { return ::ShowWindow(m_hWnd, nCmdShow); }
    BOOL IsIconic() const { return ::IsIconic(m_hWnd); }
    void SetWindowText(LPCSTR psz) { ::SetWindowTextA(m_hWnd, psz); }
    void GetWindowText(CString& str) const;
    void SetDlgItemText(int nID, LPCSTR psz) { ::SetDlgItemTextA(m_hWnd, nID, psz); }
    void GetClientRect(LPRECT lpRect) const { ::GetClientRect(m_hWnd, lpRect); }
    LRESULT SendMessage(UINT nMessage, WPARAM wParam = 0, LPARAM lParam = 0)
    {
        return ::SendMessageA(m_hWnd, nMessage, wParam, lParam);
    }
    void SetIcon(HICON hIcon, BOOL bBigIcon)
    {
        SendMessage(WM_SETICON, bBigIcon ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(hIcon));
    }
    // Asks for the default processing of the message being handled.
    void Default() { m_bHandled = FALSE; }

    HWND m_hWnd;

protected:
    BOOL m_bHandled = TRUE;
};

class CStatic : public CWnd { };
class CEdit : public CWnd { };

class CDataExchange {
public:
    CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate)
        : m_bSaveAndValidate(bSaveAndValidate)
        , m_pDlgWnd(pDlgWnd)
    {
    }
    BOOL m_bSaveAndValidate;  // TRUE: controls to members; FALSE: members to controls
    CWnd* m_pDlgWnd;
};

// Attaches control nIDC of the dialog to rControl, once.
void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl);
// Exchanges the text of control nIDC with value.
void DDX_Text(CDataExchange* pDX, int nIDC, CString& value);

class CDialog : public CWnd {
public:
    CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);

    // Runs the dialog modally and returns the result given to EndDialog, or
    // -1 when the dialog could not be created.
    INT_PTR DoModal();
    void EndDialog(int nResult) { ::EndDialog(m_hWnd, nResult); }
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);

    virtual BOOL OnInitDialog();

protected:
    virtual void DoDataExchange(CDataExchange* pDX);
    virtual void OnOK();
    virtual void OnCancel();

    DECLARE_MESSAGE_MAP()

private:
    static INT_PTR CALLBACK DialogProc(HWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam);
    void CenterOnScreen();

    UINT m_nIDTemplate;
    CWnd* m_pParentWnd;
};

class CPaintDC {
public:
    explicit CPaintDC(CWnd* pWnd);
    CPaintDC(const CPaintDC&) = delete;
    CPaintDC& operator=(const CPaintDC&) = delete;
    ~CPaintDC();

    BOOL DrawIcon(int x, int y, HICON hIcon) { return ::DrawIcon(m_hDC, x, y, hIcon); }

    HDC m_hDC;

private:
    HWND m_hWnd;
    PAINTSTRUCT m_ps;
};

class CWinApp : public CCmdTarget {
public:
    explicit CWinApp(LPCSTR lpszAppName = nullptr);

    virtual BOOL InitInstance();
    HICON LoadIcon(UINT nIDResource) const;
    BOOL Enable3dControls();
    void OnHelp();

    CWnd* m_pMainWnd;
    HINSTANCE m_hInstance;
    CString m_strAppName;
    CString m_strHelpFilePath;

    DECLARE_MESSAGE_MAP()

private:
    friend int AfxWinMain(HINSTANCE hInstance);
    void InitApplication(HINSTANCE hInstance);
    LPCSTR m_lpszAppName;
};

CWinApp* AfxGetApp();
void AfxEnableControlContainer();
// Shows text in a modal box owned by the main window; returns the button
// pressed (IDOK, IDYES, IDNO), or 0 when the box could not be shown.
int AfxMessageBox(LPCSTR lpszText, UINT nType = MB_OK);
// The process entry: initializes the application object and runs
// InitInstance; the process ends when it returns.
int AfxWinMain(HINSTANCE hInstance);

#define ID_HELP 0xE146
#define AFX_IDS_APP_TITLE 0xE000
