// The program's texts and the whole screens that the end-to-end tests expect, row by row from
// the top (rows not given are blank).
#pragma once

#include <string>

#include "terminal_session.h"

namespace e2e::screens {

inline const std::string costPrompt = "Wholesale Cost: $";
inline const std::string markupPrompt = "Markup on this item (IE. 33% = 33) (DEFAULT=33) ";
inline const std::string taxPrompt = "Sales Tax Rate (in percent) (0 for exempt customers) ";
inline const std::string pausePrompt = "Hit <return> to continue...";
inline const std::string salePrompt = "Is this item on sale? ";
inline const std::string discountPrompt = "Sale Discount (in percent, 20%=20) ";
inline const std::string againPrompt = "Another Calculation (Y/N) ? ";

// Cost 10, the default markup, tax 6: the keys from the opening screen on, and what they show.
inline const std::string itemKeys = "\r10\r\r6\r";

inline Rows opening(const std::string& answer = "") {
    return {"                 Belvanter",
            "                               Version 1.0",
            "",
            "No Guarantees Express or Implied",
            "",
            "",
            "",
            pausePrompt + answer};
}

inline Rows item() {
    return {costPrompt + "10",
            markupPrompt,
            taxPrompt + "6",
            "",
            "Selling Price:  $   13.30",
            "Sales Tax    :  $    0.80",
            "Total        :  $   14.10",
            ""};
}

inline Rows itemOnSale() {
    Rows rows = item();
    rows.insert(rows.end(), {salePrompt + "y",
                             discountPrompt + "20",
                             "",
                             "Discount Price            : $   10.64",
                             "New Sales Tax             : $    0.64",
                             "Discount Price + Sales Tax: $   11.28",
                             "",
                             againPrompt});
    return rows;
}
inline const std::string itemOnSaleKeys = itemKeys + "y\r20\r";
inline const Cursor itemOnSaleCursor = shownAt(15, 28);

// Twenty-three negative tax rates: the screen has scrolled by one row, the cost's row is gone.
inline const std::string scrolledKeys = [] {
    std::string keys = "\r10\r\r";
    for (int i = 0; i < 23; ++i) keys += "-1\r";
    return keys;
}();
inline Rows scrolled() {
    Rows rows{markupPrompt};
    for (int i = 0; i < 23; ++i) rows.push_back(taxPrompt + "-1");
    rows.push_back(taxPrompt);
    return rows;
}
inline const Cursor scrolledCursor = shownAt(24, 53);

// At the pause prompt: 135 characters typed, then three rubbed out, the last from row 9 back
// into column 79 of row 8.
inline const std::string longAnswer = [] {
    std::string text;
    while (text.size() < 135) text += "0123456789";
    return text.substr(0, 135);
}();
inline const std::string longAnswerKeys = longAnswer + "\b\b\b";
inline Rows longAnswerScreen() {
    Rows rows = opening(longAnswer.substr(0, 53));
    rows.push_back(longAnswer.substr(53, 79));
    return rows;
}
inline const Cursor longAnswerCursor = shownAt(8, 79);

inline const Rows farewell = {"Thanks for using our program!  -- ORV"};

}  // namespace e2e::screens
