// QLX.exe as a user runs it: its window, its help, saving, unsaved changes.
#include <gtest/gtest.h>

#include "product/common/product_names.h"
#include "product/editor/resource.h"
#include "test_support.h"

namespace {

const DWORD kTimeoutMs = 20000;

// Sends a menu command and waits until the editor has carried it out; false
// when it did not finish, as when it shows a message box.
bool Command(HWND hMain, int nId)
{
    DWORD_PTR nResult;
    return ::SendMessageTimeoutA(hMain, WM_COMMAND, nId, 0, SMTO_ABORTIFHUNG, 5000, &nResult) != 0;
}

HWND EditControl(HWND hWnd)
{
    return ::FindWindowExA(hWnd, nullptr, "Edit", nullptr);
}

class EditorTest : public ::testing::Test {
protected:
    // Starts the editor as a shortcut would: by its path, in a folder of
    // its own choosing rather than the program's.
    HWND Start(const std::string& arguments, const std::string& title)
    {
        std::string command = "\"" + ProductFile(kMainProgram) + "\"" + (arguments.empty() ? "" : " ") + arguments;
        if (!m_editor.Start(command, m_scratch.m_path))
            return nullptr;
        return WaitForWindow(m_editor.Id(), 0, nullptr, title.c_str(), kTimeoutMs);
    }

    CScratchDir m_scratch;
    CChildProcess m_editor;
};

TEST_F(EditorTest, OpensItsWindowAndShowsTheHelpBesideIt)
{
    HWND hMain = Start("", kProductName);
    ASSERT_NE(nullptr, hMain);
    ASSERT_TRUE(Command(hMain, IDM_HELP_CONTENTS));
    HWND hHelp = WaitForWindow(m_editor.Id(), 0, nullptr, "Quorlax for Text Help", kTimeoutMs);
    ASSERT_NE(nullptr, hHelp);
    EXPECT_EQ(ReadBytes(ProductFile(kHelpFile)), WindowText(EditControl(hHelp)));

    ::PostMessageA(hMain, WM_CLOSE, 0, 0);
    EXPECT_EQ(0u, m_editor.Wait(kTimeoutMs));
}

TEST_F(EditorTest, SavesTheEditTextExactly)
{
    std::string doc = m_scratch.Sub("letter.txt");
    WriteBytes(doc, "Dear reader,\nsecond\rthird\r\n");
    HWND hMain = Start("\"" + doc + "\"", "letter.txt - Quorlax for Text");
    ASSERT_NE(nullptr, hMain);
    HWND hEdit = EditControl(hMain);

    // Lines end in CR LF in the control, and so in the file.
    EXPECT_EQ("Dear reader,\r\nsecond\r\nthird\r\n", WindowText(hEdit));
    ASSERT_TRUE(Command(hMain, IDM_FILE_SAVE));
    EXPECT_EQ("Dear reader,\r\nsecond\r\nthird\r\n", ReadBytes(doc));

    const std::string text = "Line one\r\n\tindented \xE4\xF6\xFC\xDF\r\n\r\nno line end at the end";
    DWORD_PTR nResult;
    ASSERT_TRUE(::SendMessageTimeoutA(
        hEdit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), SMTO_ABORTIFHUNG, 5000, &nResult));
    ASSERT_TRUE(Command(hMain, IDM_FILE_SAVE));
    EXPECT_EQ(text, ReadBytes(doc));
    EXPECT_EQ((std::vector<std::string> { "letter.txt" }), FolderEntries(m_scratch.m_path));

    ::PostMessageA(hMain, WM_CLOSE, 0, 0);
    EXPECT_EQ(0u, m_editor.Wait(kTimeoutMs));
}

// In 932 the name's last character before the dot, 表, ends in the byte
// 0x5C: the title and the temporary file beside the document must not take
// it for a backslash. Runs where the code page holds the name that way.
TEST_F(EditorTest, SavesADocumentWhoseNameHoldsA5CByte)
{
    char szName[MAX_PATH];
    BOOL bDefault = FALSE;
    if (::WideCharToMultiByte(
            CP_ACP, WC_NO_BEST_FIT_CHARS, L"\u8868.txt", -1, szName, sizeof szName, nullptr, &bDefault)
            <= 0
        || bDefault || !strchr(szName, '\\'))
        GTEST_SKIP() << "code page " << ::GetACP() << " has no 0x5C second byte in the name";
    std::string doc = m_scratch.Sub(szName);
    WriteBytes(doc, "old\r\n");
    HWND hMain = Start("\"" + doc + "\"", std::string(szName) + " - Quorlax for Text");
    ASSERT_NE(nullptr, hMain);

    DWORD_PTR nResult;
    ASSERT_TRUE(::SendMessageTimeoutA(
        EditControl(hMain), WM_SETTEXT, 0, reinterpret_cast<LPARAM>("new\r\n"), SMTO_ABORTIFHUNG, 5000, &nResult));
    ASSERT_TRUE(Command(hMain, IDM_FILE_SAVE));
    EXPECT_EQ("new\r\n", ReadBytes(doc));
    EXPECT_EQ((std::vector<std::string> { szName }), FolderEntries(m_scratch.m_path));

    ::PostMessageA(hMain, WM_CLOSE, 0, 0);
    EXPECT_EQ(0u, m_editor.Wait(kTimeoutMs));
}

TEST_F(EditorTest, AsksBeforeDiscardingChanges)
{
    std::string doc = m_scratch.Sub("letter.txt");
    WriteBytes(doc, "kept\r\n");
    HWND hMain = Start("\"" + doc + "\"", "letter.txt - Quorlax for Text");
    ASSERT_NE(nullptr, hMain);
    DWORD_PTR nResult;
    ASSERT_TRUE(::SendMessageTimeoutA(EditControl(hMain), WM_CHAR, 'x', 0, SMTO_ABORTIFHUNG, 5000, &nResult));

    const struct {
        int nAnswer;
        bool bCloses;
    } answers[] = { { IDCANCEL, false }, { IDNO, true } };
    for (const auto& answer : answers) {
        SCOPED_TRACE(answer.nAnswer);
        ::PostMessageA(hMain, WM_CLOSE, 0, 0);
        HWND hQuestion = WaitForWindow(m_editor.Id(), 0, "#32770", kProductName, kTimeoutMs);
        ASSERT_NE(nullptr, hQuestion);
        EXPECT_EQ("Do you want to save the changes to letter.txt?", StaticTexts(hQuestion));
        PressButton(hQuestion, answer.nAnswer);
        EXPECT_EQ(answer.bCloses ? 0u : STILL_ACTIVE, m_editor.Wait(answer.bCloses ? kTimeoutMs : 1000));
    }
    EXPECT_EQ("kept\r\n", ReadBytes(doc));
}

}  // namespace
