/*
 * Numbers a test dialog and two controls, 200 to 202.
 */
#pragma once

#define IDD_TEST 200
#define IDC_TEST_TEXT 201
#define IDC_TEST_OTHER 202
