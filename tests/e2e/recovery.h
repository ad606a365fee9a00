// The ways back from whatever state a run left: setup.exe again with its
// default answers and then the Uninstall record's command, or each folder's
// own Uninstall.exe at once; the steps they are made of, in a form that lets
// two programs run at the same time; the check that an uninstaller's final
// message says the truth about what stays; and a user who takes every
// default in a program that may be stopped or failed on its way. The cut
// table, the fail-each-call table and the races all go back by these.
#pragma once

#include "setup_test.h"

namespace e2e {

// What a user who takes every default saw in setup.exe: Yes to the
// reinstall and the existing-directory questions, OK in the dialog, Close
// when finished, OK on any other message, after which the dialog is
// cancelled.
struct CSetupSeen {
    std::vector<std::string> boxes;
    bool finished = false;
};
// What Uninstall.exe showed: its question, answered Yes, and the final
// message of the copy that does the work (or of the first process, when it
// has nothing to remove), answered OK. Empty when it was not shown.
struct CUninstallSeen {
    std::string question;
    std::optional<std::string> report;
    std::string copyEnd;  // how the copy ended, when it showed no report
};

// What a run may have left for Uninstall at once.
struct CLeft {
    // The product without an Uninstall.exe that runs: only setup again
    // takes that on, and the route is kNotOpen there.
    bool partial = false;
    // Unless an Uninstall record stays: the uninstaller itself must never
    // leave one without an Uninstall.exe that runs.
    bool recordNeedsUninstaller = false;
};

// How a route back fared.
enum class ERouteEnd { kRecovered, kNotRecovered, kNotOpen };

class RecoveryTest : public SetupTest {
protected:
    // The user above, in setup and in Uninstall; each returns when the
    // programs have ended, also when they were cut off.
    static CSetupSeen DriveSetup(CProcess& setup);
    static CUninstallSeen DriveUninstall(CProcess& first, CProcess& copy);

    // One setup.exe of several that may run at once.
    struct CSetupRun {
        CProcess process;
        CSetupDialog dialog;
        // How its OK ended: kFinished, or kMessageBox with the failure it
        // showed; kTimeout while it is still at work.
        COutcome outcome;
    };
    // Starts setup.exe, answers the reinstall question Yes if it comes, and
    // types typed into the dialog ("" keeps the proposal).
    void OpenSetup(CSetupRun& run, const std::string& typed);
    // Waits until each run whose OK was pressed has finished or failed. The
    // existing-directory question is answered Yes as soon as it shows;
    // any other message is the run's failure and is answered OK.
    void Settle(const std::vector<CSetupRun*>& runs);
    // Ends a settled run as a user would: Close when it finished, Cancel
    // after a failure, which must have left the dialog editing.
    void EndSetup(CSetupRun& run);

    // One run of Uninstall.exe, in steps, so that two runs can overlap.
    class CUninstallRun {
    public:
        ~CUninstallRun();
        // Runs command and waits for its first message.
        void Start(const std::string& command);
        // The same, false and no failure when the system cannot start it.
        bool TryStart(const std::string& command);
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

        CMessageBoxInfo first;
        std::string report;

    private:
        CProcess m_first;
        CProcess m_copy;
        std::string m_copyImage;
    };

    // The files of the product's and the staging file's names in dir and
    // the links that start its QLX.exe; with unreadable, also the links of
    // the product's name that are no readable link at all.
    std::vector<std::string> FilesAndLinks(const std::string& dir, bool unreadable) const;
    // Whether dir is the product's own to remove: a record names it, or it
    // holds the whole product (the staging file aside) and nothing else. A
    // folder that held part of it may be the user's.
    bool FolderIsTheProducts(const std::string& dir) const;
    // What of the product is there for dir: those files and links, the
    // unreadable links too, the records that name it, and with folderOurs
    // the folder itself when it is empty.
    std::vector<std::string> StaysFor(const std::string& dir, bool folderOurs = false) const;
    // The final message of dir's uninstaller against what is there now;
    // folderOurs: dir was the product's before it ran, so "removed" means it
    // is gone too.
    void ExpectReportTrue(const std::string& report, const std::string& dir, bool folderOurs = true);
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
    // The rest of such a run once started: Yes, the final message judged
    // and closed, the other installations' files and links as they were
    // (others), and no copy of an earlier run left when it says "removed".
    void Judge(CUninstallRun& run, const std::string& dir, const std::vector<std::string>& dirs,
        const std::vector<std::string>& others, bool folderOurs);
    // The same with dir's own Uninstall.exe.
    void UninstallFolder(const std::string& dir, const std::vector<std::string>& dirs, std::string* report);

    // The two routes back, each from the state the run left in dirs (the
    // folders it installed into) to before, the prefix before that run;
    // kRecovered when it added no failure. Setup with the default answers,
    // Uninstall by the record, and then the own Uninstall.exe of any of dirs
    // that still has one.
    ERouteEnd SetupAgainThenUninstall(const std::vector<std::string>& dirs, const CPrefixSnapshot& before);
    // Each of dirs's Uninstall.exe in turn: it removes everything of the
    // product there or names what stays; when nothing of the product is
    // left for any of dirs, the prefix is as before. Without left.partial,
    // a folder without an Uninstall.exe must hold nothing of the product.
    ERouteEnd UninstallAtOnce(const std::vector<std::string>& dirs, const CPrefixSnapshot& before, CLeft left = {});
};

}  // namespace e2e
