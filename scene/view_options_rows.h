#pragma once

struct MenuPage;

// The view-geometry rows of the "Options - View" page: field of view, screen
// angle, view offset, the multiple-screen layout, screen widths, bezel
// compensation, the one-button look angle, the full-width switch of the
// external views and the lines that report what the layout gives. Every
// change applies the view geometry at once, so the reports stay current.

// Adds the rows from *y down, advancing *y one row height a row (half a row
// between groups). driving: 1 for the follow, in-car and custom views.
void ViewOptionsScreen(MenuPage *page, float *y, int driving);

// The answers of the number entries the layout buttons open.
void ViewLeftScreensAnswer(MenuPage *owner, const char *answer);
void ViewRightScreensAnswer(MenuPage *owner, const char *answer);
void ViewMainWidthAnswer(MenuPage *owner, const char *answer);
void ViewSideWidthAnswer(MenuPage *owner, const char *answer);
// The report lines of the present layout (up to three), as the rows show
// them; returns how many.
int ViewOptionsReport(int driving, char lines[3][96]);
