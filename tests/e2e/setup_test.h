// The fixture of every scenario: a known prefix state on entry, everything
// put back on exit (also when a check failed and setup.exe is still open),
// and the steps scenarios are made of.
#pragma once

#include <gtest/gtest.h>

#include "scenario.h"
#include "win/com.h"

namespace e2e {

class SetupTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts setup.exe (or the variant setup-NAME.exe) in kWorkDir.
    void Launch(const std::string& variant = "");
    // Launches and waits for the dialog to show, with no question before it.
    void Open(const std::string& variant = "");
    // Types dir into the edit control, as the user would.
    void Type(const std::string& dir);
    // Clicks OK and waits for what follows.
    COutcome PressOk();
    // Answers the message box showing text with the button id.
    void Answer(const std::string& text, int button);
    // Ends the finished dialog with an OK command and waits for the exit.
    void CloseFinished();
    void ExpectExits();
    // A whole installation into the typed directory ("" keeps the proposal),
    // ended with OK in the finished state.
    void InstallInto(const std::string& typed);
    // Presses OK on a directory that exists and answers the question that
    // follows with button: after IDYES the installation finishes and the
    // finished dialog is closed; after IDNO the dialog is editing again.
    void PressOkIntoExisting(int button);
    // Only the success note and Close are left visible.
    void ExpectFinishedControls();

    // Runs command (the Uninstall record's when empty) as the system runs
    // it and waits for its question about dir.
    void StartUninstall(std::string command = "", const std::string& dir = kDefaultDir);
    // Answers the question with Yes, then the report of the copy that does
    // the work, and waits until the copy and its file are gone.
    void ConfirmRemoval(std::string* report);
    // Both, for a removal that must leave the prefix as it was before.
    void UninstallCompletely(
        const CPrefixSnapshot& before, const std::string& command = "", const std::string& dir = kDefaultDir);
    // Ends Uninstall.exe and the copy of itself it started, where either
    // still runs.
    void EndUninstall() { EndUninstall(m_uninstall, m_copy); }
    static void EndUninstall(CProcess& uninstall, CProcess& copy);
    // Whether the copy of Uninstall.exe at path came after SetUp.
    bool IsNewCopy(const std::string& path) const;
    // Ends the copies that came after SetUp and still run, wherever they
    // came from, and deletes their files.
    void RemoveNewCopies() const;

    // Checks on what an installation into dir left.
    void ExpectFiles(const std::string& dir, const std::vector<std::pair<std::string, std::string>>& expected);
    void ExpectProductInstalled(const std::string& dir);
    // Both links lead to target (the shell keeps the full path).
    void ExpectLinks(const std::string& target);
    void ExpectRecords(const std::string& dir);
    void ExpectNoRecords();
    void ExpectNoLinks();
    // Nothing changed on the C: drive or under either Software key since
    // before, apart from what Wine itself churns.
    void ExpectNoChangesSince(const CPrefixSnapshot& before);

    std::string Product(const char* name) const { return JoinPath(m_paths.productDir, name); }

    // COM for the links the checks read, from before SetUp until after TearDown.
    CComInit m_com;
    CBuildPaths m_paths;
    CPrefixState m_prefix;
    CProcess m_setup;
    CSetupDialog m_dialog;
    CProcess m_uninstall;
    CProcess m_copy;
    std::string m_question;  // the uninstaller's, as StartUninstall saw it
    std::vector<std::string> m_copiesBefore;
};

}  // namespace e2e
