// The ways back from whatever state a run left: setup.exe again with its
// default answers and then the Uninstall record's command, or each folder's
// own Uninstall.exe at once; the steps they are made of, in a form that lets
// two programs run at the same time; and the check that an uninstaller's
// final message says the truth about what stays.
#pragma once

#include "setup_test.h"

namespace e2e {

class RecoveryTest : public SetupTest {
protected:
    // One setup.exe of several that may run at once.
    struct SetupRun {
        Process process;
        SetupDialog dialog;
        // How its OK ended: kFinished, or kMessageBox with the failure it
        // showed; kTimeout while it is still at work.
        Outcome outcome;
    };
    // Starts setup.exe, answers the reinstall question Yes if it comes, and
    // types typed into the dialog ("" keeps the proposal).
    void OpenSetup(SetupRun& run, const std::string& typed);
    // Waits until each run whose OK was pressed has finished or failed. The
    // existing-directory question is answered Yes as soon as it shows;
    // any other message is the run's failure and is answered OK.
    void Settle(const std::vector<SetupRun*>& runs);
    // Ends a settled run as a user would: Close when it finished, Cancel
    // after a failure, which must have left the dialog editing.
    void EndSetup(SetupRun& run);

    // One run of Uninstall.exe, in steps, so that two runs can overlap.
    class UninstallRun {
    public:
        ~UninstallRun();
        // Runs command and waits for its first message.
        void Start(const std::string& command);
        // Whether that message is the question whether to remove from dir.
        bool Asks(const std::string& dir) const;
        // Presses Yes on the question and returns at once.
        void PressYes();
        // Waits for the final message: the first process's when it did not
        // ask, otherwise the one of the copy that does the work. The message
        // stays open, so the run changes nothing more meanwhile.
        void WaitReport();
        // OK on the final message; the program ends, and a copy's file goes
        // with it.
        void CloseReport();

        MessageBoxInfo first;
        std::string report;

    private:
        Process m_first;
        Process m_copy;
        std::string m_copyImage;
    };

    // The files of the product's and the staging file's names in dir and
    // the links that start its QLX.exe; with unreadable, also the links of
    // the product's name that are no readable link at all.
    std::vector<std::string> FilesAndLinks(const std::string& dir, bool unreadable) const;
    // What of the product is there for dir: those files and links, the
    // unreadable links too, and the records that name it.
    std::vector<std::string> StaysFor(const std::string& dir) const;
    // The final message of dir's uninstaller against what is there now.
    void ExpectReportTrue(const std::string& report, const std::string& dir);
    // The Uninstall record's command, as the system would run it.
    void RecordedCommand(std::string* command) const;
    // The files and links of the installations in dirs other than dir:
    // what dir's uninstaller must leave as they are.
    std::vector<std::string> OthersOwn(const std::string& dir, const std::vector<std::string>& dirs) const;
    // Runs command, an uninstaller of dir, as the system runs it; answers
    // Yes if it asks, checks its final message and closes it, and checks
    // that it left the other installations in dirs alone.
    void Uninstall(
        const std::string& command, const std::string& dir, const std::vector<std::string>& dirs, std::string* report);
    // The same with dir's own Uninstall.exe.
    void UninstallFolder(const std::string& dir, const std::vector<std::string>& dirs, std::string* report);

    // The two routes back, each from the state the run left in dirs (the
    // folders it installed into) to before, the prefix before that run.
    // Setup with the default answers, Uninstall by the record, and then the
    // own Uninstall.exe of any of dirs that still has one.
    void SetupAgainThenUninstall(const std::vector<std::string>& dirs, const PrefixSnapshot& before);
    // Each of dirs's Uninstall.exe in turn: it removes everything of the
    // product there or names what stays; when nothing of the product is
    // left for any of dirs, the prefix is as before.
    void UninstallAtOnce(const std::vector<std::string>& dirs, const PrefixSnapshot& before);
};

}  // namespace e2e
