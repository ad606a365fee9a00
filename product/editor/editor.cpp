// QLX.exe: a plain-text editor, one document in one window. This is that
// window and the program's start; text_file reads and writes the document,
// help_viewer shows the help.
#include <windows.h>

#include <commdlg.h>
#include <string.h>

#include "editor_ui.h"
#include "help_viewer.h"
#include "identity/records.h"
#include "resource.h"
#include "text_file.h"
#include "win/ansi_path.h"
#include "win/system_library.h"

namespace {

const char kMainClass[] = "QuorlaxTextWindow";
const char kUntitled[] = "Untitled";
// Pairs of label and pattern, each ended by a NUL. The literal's own closing NUL adds the second
// one that the dialog needs to see the end of the list.
const char kFileFilter[] = "Text Documents (*.txt)\0*.txt\0All Files (*.*)\0*.*\0";

// The file name part of a path, for titles and questions.
const char* FileTitle(const char* pszPath)
{
    return AnsiSplitPath(pszPath).pszName;
}

// The document itself lives in the edit control: its text there, and its modify flag as the record
// of unsaved changes. m_szPath names the file it belongs to and is empty while it has none.
// NewDocument and OpenDocument replace the text without asking, so ConfirmDiscard must have agreed
// first.
class CEditor {
public:
    CEditor()
        : m_hInstance(nullptr)
        , m_hWnd(nullptr)
        , m_hEdit(nullptr)
        , m_hFont(nullptr)
    {
        m_szPath[0] = '\0';
    }
    // An edit control does not own the font it is given, so the font is deleted here, after the
    // message loop has ended.
    ~CEditor()
    {
        if (m_hFont)
            ::DeleteObject(m_hFont);
    }

    bool Create(HINSTANCE hInstance, const char* pszFile, int nShowCmd);
    int Run();

private:
    static LRESULT CALLBACK MainProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
    LRESULT OnMessage(UINT uMsg, WPARAM wParam, LPARAM lParam);
    void OnCommand(UINT nId);
    void OnInitMenu(HMENU hMenu);

    void NewDocument();
    void OpenDocument(const char* pszPath);
    bool Save();
    bool SaveAs();
    bool SaveTo(const char* pszPath);
    // Asks whether to save a changed document; false when the user cancels
    // or the save fails, and the document must then stay.
    bool ConfirmDiscard();
    void UpdateTitle();
    void ShowAbout();
    bool AskFileName(bool bSave, char* pszPath);

    HINSTANCE m_hInstance;
    HWND m_hWnd;
    HWND m_hEdit;
    CHelpViewer m_help;
    HFONT m_hFont;
    char m_szPath[MAX_PATH];
};

// The order matters: the window class comes before the window, the window before its edit control,
// and the control before OpenDocument, which puts the text into it. pszFile may be empty but not
// null.
bool CEditor::Create(HINSTANCE hInstance, const char* pszFile, int nShowCmd)
{
    m_hInstance = hInstance;
    HICON hIcon = ::LoadIconA(hInstance, MAKEINTRESOURCEA(IDI_QLX));
    WNDCLASSA main = {};
    main.lpfnWndProc = MainProc;
    main.hInstance = hInstance;
    main.hIcon = hIcon;
    main.hCursor = ::LoadCursorA(nullptr, IDC_ARROW);
    main.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    main.lpszMenuName = MAKEINTRESOURCEA(IDR_MAINMENU);
    main.lpszClassName = kMainClass;
    if (!::RegisterClassA(&main) || !CHelpViewer::Register(main))
        return false;

    LOGFONTA font = {};
    HDC hDC = ::GetDC(nullptr);
    // A negative height asks for the height of the characters without the internal leading. At 96
    // dots per inch, 10 points give 10 * 96 / 72, rounded to 13, so -13.
    font.lfHeight = -::MulDiv(10, ::GetDeviceCaps(hDC, LOGPIXELSY), 72);
    ::ReleaseDC(nullptr, hDC);
    font.lfWeight = FW_NORMAL;
    font.lfCharSet = DEFAULT_CHARSET;
    font.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
    lstrcpyA(font.lfFaceName, "Courier New");
    m_hFont = ::CreateFontIndirectA(&font);

    // The last argument, this, comes back in WM_NCCREATE, where WindowObject stores it with the
    // window for MainProc to find.
    m_hWnd = ::CreateWindowExA(0, kMainClass, kDisplayName, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
        CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, hInstance, this);
    if (!m_hWnd)
        return false;
    m_hEdit = CreateTextControl(m_hWnd, m_hInstance, m_hFont, ES_AUTOHSCROLL | WS_HSCROLL);
    if (!m_hEdit)
        return false;
    ::SendMessageA(m_hEdit, EM_SETLIMITTEXT, 0, 0);
    // The window had its first WM_SIZE before the control existed.
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    ::MoveWindow(m_hEdit, 0, 0, client.right, client.bottom, FALSE);
    ::ShowWindow(m_hWnd, nShowCmd);
    ::UpdateWindow(m_hWnd);
    // Opened only now so that an error message has a visible window as its owner. A file that
    // cannot be opened leaves an untitled document, and Create still succeeds.
    if (pszFile[0])
        OpenDocument(pszFile);
    ::SetFocus(m_hEdit);
    return true;
}

int CEditor::Run()
{
    HACCEL hAccelerators = ::LoadAcceleratorsA(m_hInstance, MAKEINTRESOURCEA(IDR_ACCELERATORS));
    MSG msg;
    // GetMessageA gives 0 for WM_QUIT and -1 for an error; the loop ends on both.
    while (::GetMessageA(&msg, nullptr, 0, 0) > 0) {
        // The shortcuts belong to the document window, not to the help.
        bool bMain = msg.hwnd == m_hWnd || ::IsChild(m_hWnd, msg.hwnd);
        // A translated shortcut has already reached the window as WM_COMMAND, so its key message
        // must not be dispatched as well.
        if (bMain && ::TranslateAcceleratorA(m_hWnd, hAccelerators, &msg))
            continue;
        ::TranslateMessage(&msg);
        ::DispatchMessageA(&msg);
    }
    return static_cast<int>(msg.wParam);
}

LRESULT CALLBACK CEditor::MainProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    // A message that arrives before WM_NCCREATE finds no object yet and gets the default handling.
    CEditor* pEditor = WindowObject<CEditor>(hWnd, uMsg, lParam);
    if (pEditor) {
        // Messages come in while CreateWindowExA is still running, before Create has its result,
        // and OnMessage already needs the handle.
        pEditor->m_hWnd = hWnd;
        return pEditor->OnMessage(uMsg, wParam, lParam);
    }
    return ::DefWindowProcA(hWnd, uMsg, wParam, lParam);
}

LRESULT CEditor::OnMessage(UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    switch (uMsg) {
    case WM_SIZE:
        ::MoveWindow(m_hEdit, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
        return 0;
    // The window itself takes no typing, so the focus it receives goes on to the text.
    case WM_SETFOCUS:
        ::SetFocus(m_hEdit);
        return 0;
    case WM_INITMENUPOPUP:
        OnInitMenu(reinterpret_cast<HMENU>(wParam));
        return 0;
    case WM_COMMAND:
        // The edit control's notifications arrive as WM_COMMAND too. They end here, so that its
        // identifier is not taken for a menu command.
        if (LOWORD(wParam) == IDC_EDIT) {
            if (HIWORD(wParam) == EN_ERRSPACE || HIWORD(wParam) == EN_MAXTEXT)
                ::MessageBoxA(m_hWnd, "The document cannot grow any further.", kDisplayName, MB_OK | MB_ICONWARNING);
            return 0;
        }
        OnCommand(LOWORD(wParam));
        return 0;
    case WM_CLOSE:
        // DefWindowProcA would destroy the window at once; handling the message here keeps it open
        // when the user cancels or the save fails.
        if (ConfirmDiscard())
            ::DestroyWindow(m_hWnd);
        return 0;
    case WM_QUERYENDSESSION:
        // False asks Windows not to end the session, so unsaved text is not lost when the user
        // cancels.
        return ConfirmDiscard();
    case WM_DESTROY:
        ::PostQuitMessage(0);
        return 0;
    }
    return ::DefWindowProcA(m_hWnd, uMsg, wParam, lParam);
}

void CEditor::OnCommand(UINT nId)
{
    switch (nId) {
    case IDM_FILE_NEW:
        if (ConfirmDiscard())
            NewDocument();
        break;
    case IDM_FILE_OPEN: {
        char szPath[MAX_PATH];
        // The question about the old document comes before the file dialog. Cancelling the dialog
        // then still leaves that document in place, since only OpenDocument replaces it.
        if (ConfirmDiscard() && AskFileName(false, szPath))
            OpenDocument(szPath);
        break;
    }
    case IDM_FILE_SAVE:
        Save();
        break;
    case IDM_FILE_SAVE_AS:
        SaveAs();
        break;
    // Goes through WM_CLOSE, so that leaving by the menu asks the same question as closing the
    // window.
    case IDM_FILE_EXIT:
        ::SendMessageA(m_hWnd, WM_CLOSE, 0, 0);
        break;
    case IDM_EDIT_UNDO:
        ::SendMessageA(m_hEdit, WM_UNDO, 0, 0);
        break;
    case IDM_EDIT_CUT:
        ::SendMessageA(m_hEdit, WM_CUT, 0, 0);
        break;
    case IDM_EDIT_COPY:
        ::SendMessageA(m_hEdit, WM_COPY, 0, 0);
        break;
    case IDM_EDIT_PASTE:
        ::SendMessageA(m_hEdit, WM_PASTE, 0, 0);
        break;
    case IDM_EDIT_DELETE:
        ::SendMessageA(m_hEdit, WM_CLEAR, 0, 0);
        break;
    // A start of 0 with an end of -1 selects the whole text.
    case IDM_EDIT_SELECT_ALL:
        ::SendMessageA(m_hEdit, EM_SETSEL, 0, -1);
        break;
    case IDM_HELP_CONTENTS:
        m_help.Show(m_hWnd, m_hInstance, m_hFont);
        break;
    case IDM_HELP_ABOUT:
        ShowAbout();
        break;
    }
}

void CEditor::OnInitMenu(HMENU hMenu)
{
    // The positions are fetched through pointers because the message's return value has only 16
    // bits for each. Equal positions mean that nothing is selected, and cut, copy and delete are
    // then greyed.
    DWORD dwStart = 0;
    DWORD dwEnd = 0;
    ::SendMessageA(m_hEdit, EM_GETSEL, reinterpret_cast<WPARAM>(&dwStart), reinterpret_cast<LPARAM>(&dwEnd));
    UINT uSelection = dwStart != dwEnd ? MF_ENABLED : MF_GRAYED;
    ::EnableMenuItem(hMenu, IDM_EDIT_UNDO, ::SendMessageA(m_hEdit, EM_CANUNDO, 0, 0) ? MF_ENABLED : MF_GRAYED);
    ::EnableMenuItem(hMenu, IDM_EDIT_CUT, uSelection);
    ::EnableMenuItem(hMenu, IDM_EDIT_COPY, uSelection);
    ::EnableMenuItem(hMenu, IDM_EDIT_DELETE, uSelection);
    ::EnableMenuItem(hMenu, IDM_EDIT_PASTE, ::IsClipboardFormatAvailable(CF_TEXT) ? MF_ENABLED : MF_GRAYED);
}

void CEditor::NewDocument()
{
    ::SetWindowTextA(m_hEdit, "");
    ::SendMessageA(m_hEdit, EM_SETMODIFY, FALSE, 0);
    // With no path, the next Save asks for a name instead of writing over the previous file.
    m_szPath[0] = '\0';
    UpdateTitle();
}

// A file that does not exist yet becomes an empty document of that name,
// which the first save creates.
void CEditor::OpenDocument(const char* pszPath)
{
    char szFull[MAX_PATH];
    // The full path is what the document keeps, so a later change of the current directory cannot
    // send a save elsewhere.
    DWORD nLength = ::GetFullPathNameA(pszPath, sizeof szFull, szFull, nullptr);
    if (nLength == 0 || nLength >= sizeof szFull) {
        ShowFileError(m_hWnd, "The name %s is not a valid file name.", pszPath, ::GetLastError());
        return;
    }
    CGlobalMemory text;
    switch (ReadTextFile(szFull, &text)) {
    case kReadOk:
        break;
    case kReadTooLarge:
        ShowFileError(m_hWnd, "%s is too large for Quorlax for Text.", szFull, 0);
        return;
    case kReadNotText:
        ShowFileError(m_hWnd, "%s is not a text file.", szFull, 0);
        return;
    case kReadFailed: {
        DWORD dwError = ::GetLastError();
        // Only a missing file goes on as a new document; a missing folder gives a different error
        // and is reported. ReadTextFile failed before allocating anything, so the control receives
        // an empty text.
        if (dwError != ERROR_FILE_NOT_FOUND) {
            ShowFileError(m_hWnd, "%s could not be opened.", szFull, dwError);
            return;
        }
        break;
    }
    }
    ::SetWindowTextA(m_hEdit, text.m_p ? reinterpret_cast<const char*>(text.m_p) : "");
    ::SendMessageA(m_hEdit, EM_SETMODIFY, FALSE, 0);
    // Reached only when the open succeeded. Each failure above returns before the control is
    // touched, so the previous document keeps its text, its name and its modify flag.
    lstrcpyA(m_szPath, szFull);
    UpdateTitle();
}

bool CEditor::Save()
{
    if (!m_szPath[0])
        return SaveAs();
    return SaveTo(m_szPath);
}

bool CEditor::SaveAs()
{
    char szPath[MAX_PATH];
    // The current path becomes the name the dialog first offers; it is empty for an untitled
    // document.
    lstrcpyA(szPath, m_szPath);
    if (!AskFileName(true, szPath))
        return false;
    if (!SaveTo(szPath))
        return false;
    // The document takes the new name only once it has been written there. After a failed save it
    // still belongs to its old file.
    lstrcpyA(m_szPath, szPath);
    UpdateTitle();
    return true;
}

bool CEditor::SaveTo(const char* pszPath)
{
    DWORD nLength = static_cast<DWORD>(::GetWindowTextLengthA(m_hEdit));
    CGlobalMemory text;
    if (!text.Allocate(nLength + 1)) {
        ShowFileError(m_hWnd, "There is not enough memory to save %s.", pszPath, 0);
        return false;
    }
    char* pszText = reinterpret_cast<char*>(text.m_p);
    // The length asked for beforehand may be larger than the text, so the number of characters
    // really copied replaces it. That number leaves out the NUL, which therefore does not reach
    // the file.
    nLength = static_cast<DWORD>(::GetWindowTextA(m_hEdit, pszText, static_cast<int>(nLength + 1)));
    if (!WriteWholeFile(pszPath, pszText, nLength)) {
        ShowFileError(m_hWnd, "%s could not be saved. The file on disk was not changed.", pszPath, ::GetLastError());
        return false;
    }
    ::SendMessageA(m_hEdit, EM_SETMODIFY, FALSE, 0);
    return true;
}

bool CEditor::ConfirmDiscard()
{
    // The control sets this flag when the user edits; loading, starting anew and a successful save
    // clear it.
    if (!::SendMessageA(m_hEdit, EM_GETMODIFY, 0, 0))
        return true;
    // The fixed words take 36 characters and the NUL one more, so the extra 64 are enough beside a
    // name shorter than MAX_PATH.
    char szQuestion[MAX_PATH + 64];
    wsprintfA(szQuestion, "Do you want to save the changes to %s?", m_szPath[0] ? FileTitle(m_szPath) : kUntitled);
    switch (::MessageBoxA(m_hWnd, szQuestion, kDisplayName, MB_YESNOCANCEL | MB_ICONWARNING)) {
    case IDYES:
        // Save may lead to the Save As dialog for an untitled document; cancelling that dialog
        // counts as cancelling here.
        return Save();
    case IDNO:
        return true;
    // Cancel, and a message box that could not be shown, both keep the document.
    default:
        return false;
    }
}

void CEditor::UpdateTitle()
{
    char szTitle[MAX_PATH + 32];
    if (m_szPath[0])
        wsprintfA(szTitle, "%s - %s", FileTitle(m_szPath), kDisplayName);
    else
        lstrcpyA(szTitle, kDisplayName);
    ::SetWindowTextA(m_hWnd, szTitle);
}

bool CEditor::AskFileName(bool bSave, char* pszPath)
{
    // The dialog reads this buffer as the name to start with, and OnCommand passes it in
    // uninitialized.
    if (!bSave)
        pszPath[0] = '\0';
    OPENFILENAMEA ofn = {};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = m_hWnd;
    ofn.lpstrFilter = kFileFilter;
    ofn.lpstrFile = pszPath;
    ofn.nMaxFile = MAX_PATH;
    // Added when the user types no extension: "notes" becomes "notes.txt".
    ofn.lpstrDefExt = "txt";
    ofn.Flags = OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    if (bSave) {
        // The only question before an existing file is replaced, as SaveTo itself does not ask.
        ofn.Flags |= OFN_OVERWRITEPROMPT;
        return ::GetSaveFileNameA(&ofn) != FALSE;
    }
    ofn.Flags |= OFN_FILEMUSTEXIST;
    return ::GetOpenFileNameA(&ofn) != FALSE;
}

void CEditor::ShowAbout()
{
    ::MessageBoxA(m_hWnd,
        "Quorlax for Text\r\nVersion 1.0\r\n\r\nA plain-text editor.\r\n"
        "Copyright (C) 1998 Quorlax. All rights reserved.",
        "About Quorlax for Text", MB_OK | MB_ICONINFORMATION);
}

}  // namespace

// The editor object lives in this frame until Run returns, because its window holds a bare pointer
// to it. The exit code is 1 when Create fails, otherwise the one Run took from WM_QUIT.
int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE /*hPrevInstance*/, LPSTR lpCmdLine, int nShowCmd)
{
    LoadDllsFromSystemFolderOnly();
    // The file to open is the whole command line, quoted or not.
    char szFile[MAX_PATH];
    GetCommandProgram(lpCmdLine, szFile, sizeof szFile);
    CEditor editor;
    if (!editor.Create(hInstance, szFile, nShowCmd)) {
        ::MessageBoxA(nullptr, "Quorlax for Text could not open its window.", kDisplayName, MB_OK | MB_ICONERROR);
        return 1;
    }
    return editor.Run();
}
