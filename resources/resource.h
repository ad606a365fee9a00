// Resource symbols of setup.exe, shared by setup.rc and the program.
#pragma once

#define IDD_SETUP 102
#define IDI_SETUP 128
#define IDR_PAYLOAD 129

#define IDC_INSTALL_DIR 1001
#define IDC_MESSAGE 1002
#define IDC_DIR_LABEL 1003

#define IDS_APP_TITLE 0xE000
