/*
 * Declares the setup's application class and its global object, theApp.
 */
#pragma once

#include "framework/afxwin.h"

class CSetupApp : public CWinApp {
public:
    CSetupApp();

    BOOL InitInstance() override;

    DECLARE_MESSAGE_MAP()
};

extern CSetupApp theApp;
