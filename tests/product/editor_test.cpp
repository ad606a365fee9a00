// QLX.exe as a user runs it: its window, its help, saving, unsaved changes.
#include <gtest/gtest.h>

#include "identity/product_names.h"
#include "product/editor/resource.h"
#include "product_test.h"

namespace {

const DWORD kTimeoutMs = 20000;

// Sends a menu command and waits until the editor has carried it out; false
// when it did not finish, as when it shows a message box.
bool Command(HWND mainWindow, int id)
{
    DWORD_PTR result;
    return ::SendMessageTimeoutA(mainWindow, WM_COMMAND, id, 0, SMTO_ABORTIFHUNG, 5000, &result) != 0;
}

HWND EditControl(HWND window)
{
    return ::FindWindowExA(window, nullptr, "Edit", nullptr);
}

class EditorTest : public ::testing::Test {
protected:
    // Starts the editor as a shortcut would: by its path, in a folder of
    // its own choosing rather than the program's.
    HWND Start(const std::string& arguments, const std::string& title)
    {
        std::string command = "\"" + ProductFile(kMainProgram) + "\"" + (arguments.empty() ? "" : " ") + arguments;
        if (!m_editor.Run(command, m_scratch.path()))
            return nullptr;
        return m_editor.WaitWindow(title, kTimeoutMs);
    }
    // Writes text into the document name of the scratch folder and opens
    // it, as a shortcut to the document would.
    HWND OpenDocument(const std::string& name, const std::string& text)
    {
        if (!WriteText(m_scratch.Sub(name), text))
            return nullptr;
        return Start("\"" + m_scratch.Sub(name) + "\"", name + " - Quorlax for Text");
    }
    // Replaces the edit control's text and saves: the document then holds
    // exactly that text, alone in its folder.
    void SaveText(HWND mainWindow, const std::string& name, const std::string& text)
    {
        DWORD_PTR result;
        ASSERT_TRUE(::SendMessageTimeoutA(EditControl(mainWindow), WM_SETTEXT, 0,
            reinterpret_cast<LPARAM>(text.c_str()), SMTO_ABORTIFHUNG, 5000, &result));
        ASSERT_TRUE(Command(mainWindow, IDM_FILE_SAVE));
        EXPECT_EQ(text, ReadText(m_scratch.Sub(name)));
        EXPECT_EQ((std::vector<std::string> { name }), ListDir(m_scratch.path()));
    }
    // Closes the window; the editor then ends without an error.
    void Close(HWND mainWindow)
    {
        ::PostMessageA(mainWindow, WM_CLOSE, 0, 0);
        ASSERT_TRUE(m_editor.WaitExit(kTimeoutMs));
        EXPECT_EQ(0u, m_editor.ExitCode());
    }

    CScratchDir m_scratch;
    CProcess m_editor;
};

TEST_F(EditorTest, OpensItsWindowAndShowsTheHelpBesideIt)
{
    HWND mainWindow = Start("", kDisplayName);
    ASSERT_NE(nullptr, mainWindow);
    ASSERT_TRUE(Command(mainWindow, IDM_HELP_CONTENTS));
    // The help window's title is spelt out as this test's own oracle.
    HWND helpWindow = m_editor.WaitWindow("Quorlax for Text Help", kTimeoutMs);
    ASSERT_NE(nullptr, helpWindow);
    EXPECT_EQ(ReadText(ProductFile(kHelpFile)), TextOf(EditControl(helpWindow)));
    Close(mainWindow);
}

TEST_F(EditorTest, SavesTheEditTextExactly)
{
    HWND mainWindow = OpenDocument("letter.txt", "Dear reader,\nsecond\rthird\r\n");
    ASSERT_NE(nullptr, mainWindow);

    // Lines end in CR LF in the control, and so in the file.
    EXPECT_EQ("Dear reader,\r\nsecond\r\nthird\r\n", TextOf(EditControl(mainWindow)));
    ASSERT_TRUE(Command(mainWindow, IDM_FILE_SAVE));
    EXPECT_EQ("Dear reader,\r\nsecond\r\nthird\r\n", ReadText(m_scratch.Sub("letter.txt")));

    ASSERT_NO_FATAL_FAILURE(
        SaveText(mainWindow, "letter.txt", "Line one\r\n\tindented \xE4\xF6\xFC\xDF\r\n\r\nno line end at the end"));
    Close(mainWindow);
}

// In 932 the name's last character before the dot, 表, ends in the byte
// 0x5C: the title and the temporary file beside the document must not take
// it for a backslash. Runs where the code page holds the name that way.
TEST_F(EditorTest, SavesADocumentWhoseNameHoldsA5CByte)
{
    char name[MAX_PATH];
    BOOL usedDefault = FALSE;
    if (::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, L"\u8868.txt", -1, name, sizeof name, nullptr, &usedDefault)
            <= 0
        || usedDefault || !strchr(name, '\\'))
        GTEST_SKIP() << "code page " << ::GetACP() << " has no 0x5C second byte in the name";
    HWND mainWindow = OpenDocument(name, "old\r\n");
    ASSERT_NE(nullptr, mainWindow);
    ASSERT_NO_FATAL_FAILURE(SaveText(mainWindow, name, "new\r\n"));
    Close(mainWindow);
}

TEST_F(EditorTest, AsksBeforeDiscardingChanges)
{
    HWND mainWindow = OpenDocument("letter.txt", "kept\r\n");
    ASSERT_NE(nullptr, mainWindow);
    DWORD_PTR result;
    ASSERT_TRUE(::SendMessageTimeoutA(EditControl(mainWindow), WM_CHAR, 'x', 0, SMTO_ABORTIFHUNG, 5000, &result));

    const struct {
        int button;
        bool closes;
    } answers[] = { { IDCANCEL, false }, { IDNO, true } };
    for (const auto& answer : answers) {
        SCOPED_TRACE(answer.button);
        ::PostMessageA(mainWindow, WM_CLOSE, 0, 0);
        const auto question = m_editor.WaitMessageBox(kTimeoutMs);
        ASSERT_TRUE(question);
        EXPECT_EQ(kDisplayName, question->caption);
        EXPECT_EQ("Do you want to save the changes to letter.txt?", question->text);
        Click(driver::DlgItem(question->hwnd, answer.button));
        m_editor.WaitExit(answer.closes ? kTimeoutMs : 1000);
        EXPECT_EQ(answer.closes ? 0u : STILL_ACTIVE, m_editor.ExitCode());
    }
    EXPECT_EQ("kept\r\n", ReadText(m_scratch.Sub("letter.txt")));
}

}  // namespace
