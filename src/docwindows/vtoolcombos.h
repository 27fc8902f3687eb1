// The four boxes of the editor toolbars without their windows: the
// paragraph-style list, the contents-level list, the zoom box and the word
// box with its history. The window unit (vwxtoolcombos.h) puts these lists
// into the shell's toolbar boxes and sends their commands to the active
// document window.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "view/vviewsettings.h"

class vStringHistory;
class vParagraphStyle;

// The zoom box's list: "200%", "150%", "100%", "75%", "50%", and the
// current scale ("%d%%") added at the end when no entry begins with it;
// selected: the index of the current scale's entry.
std::vector<std::string> vZoomEntries(int32_t scale, int32_t& selected);
// The scale a typed or chosen text asks for: the number at its start; 0, no
// number, or a text without digits keeps the current scale. A scale is
// kept between 10 and 500 (a minus sign or a tiny number would break the
// layout).
int32_t vZoomOfText(const std::string& text, int32_t current);
constexpr int32_t vZoomMin = vViewScaleMin;
constexpr int32_t vZoomMax = vViewScaleMax;

// The contents-level list: " " and "Оглавление 1" .. "Оглавление 7" (1251).
std::vector<std::string> vContentsLevelEntries();
// The paragraph-style list: every style of the settings but tables (kind 5).
std::vector<vParagraphStyle*> vParagraphStyleEntries(vViewSettings& settings);

// The word box remembers a searched text: trimmed; empty changes nothing.
// The equal entry leaves the list, the text goes first, the history takes it
// (at most ten), and entries beyond the tenth leave the list. False for an
// empty text.
bool vRememberWordBoxText(std::vector<std::string>& entries, vStringHistory& history,
                          const std::string& text);
