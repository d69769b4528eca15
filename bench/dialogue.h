// The dialogue every whole-dialogue benchmark types: the pause, then per item the cost, the
// markup (the default or 40), the tax, a sale on every third item, and another item until the
// last.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// One answer and the text of the prompt that follows it on the screen (the farewell after the
// last), without trailing blanks: what a driver waits for before it sends the next answer.
struct Answer {
    std::string keys;
    std::string_view next;
};

inline std::vector<Answer> dialogueAnswers(long items) {
    std::vector<Answer> answers;
    answers.push_back({"\r", "Wholesale Cost:"});
    for (long i = 0; i < items; ++i) {
        answers.push_back({"12.50\r", "Markup on this item"});
        answers.push_back({(i % 2 == 0) ? "\r" : "40\r", "Sales Tax Rate"});
        answers.push_back({"6\r", "Is this item on sale?"});
        if (i % 3 == 0) {
            answers.push_back({"y\r", "Sale Discount"});
            answers.push_back({"20\r", "Another Calculation"});
        } else {
            answers.push_back({"n\r", "Another Calculation"});
        }
        if (i + 1 < items)
            answers.push_back({"y\r", "Wholesale Cost:"});
        else
            answers.push_back({"n\r", "Thanks for using our program!"});
    }
    return answers;
}

inline std::string dialogueKeys(long items) {
    std::string keys;
    for (const Answer& a : dialogueAnswers(items)) keys += a.keys;
    return keys;
}
