/* The same dialogue as a plain program would write it: stdio on a terminal left in its line
 * mode (the terminal echoes and edits), strtod for the answers, printf "%8.2f" for the
 * amounts. It asks the same questions in the same order and prints the same lines, so that
 * the real program's cost can be set against it item for item. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static char line[256];

static const char *readLine(void) {
    fflush(stdout);
    if (!fgets(line, sizeof line, stdin)) exit(0);
    line[strcspn(line, "\r\n")] = '\0';
    char *text = line;
    while (*text == ' ') ++text;
    size_t n = strlen(text);
    while (n > 0 && text[n - 1] == ' ') text[--n] = '\0';
    return text;
}

static float askNumber(const char *prompt) {
    fputs(prompt, stdout);
    return (float)strtod(readLine(), NULL);
}

static int askYes(const char *prompt) {
    fputs(prompt, stdout);
    const char *answer = readLine();
    return strcmp(answer, "y") == 0 || strcmp(answer, "Y") == 0;
}

static void clearScreen(void) { fputs("\033[H\033[2J", stdout); }

static void pauseForReturn(void) {
    fputs("\nHit <return> to continue...", stdout);
    readLine();
}

int main(void) {
    clearScreen();
    fputs("                 Belvanter\n"
          "                               Version 1.0\n"
          "\n"
          "No Guarantees Express or Implied\n"
          "\n"
          "\n",
          stdout);
    pauseForReturn();
    for (;;) {
        clearScreen();
        float cost = askNumber("Wholesale Cost: $");
        if (cost <= 0) {
            pauseForReturn();
            continue;
        }
        float markup = askNumber("Markup on this item (IE. 33% = 33) (DEFAULT=33) ");
        if (markup == 0) markup = 33;
        markup = (float)(markup * 0.01);
        float markupAmount = (float)((double)cost * markup);
        float selling = (float)((double)markupAmount + cost);
        float tax;
        for (;;) {
            tax = askNumber("Sales Tax Rate (in percent) (0 for exempt customers) ");
            if (tax < 0) continue;
            if (tax == 0 && !askYes("Tax Exempt Customer (Y/N)?")) continue;
            break;
        }
        tax = (float)(tax * 0.01);
        float salesTax = (float)((double)selling * tax);
        float total = (float)((double)selling + salesTax);
        printf("\nSelling Price:  $%8.2f\nSales Tax    :  $%8.2f\nTotal        :  $%8.2f\n\n",
               (double)selling, (double)salesTax, (double)total);
        if (askYes("Is this item on sale? ")) {
            float discount = askNumber("Sale Discount (in percent, 20%=20) ");
            discount = (float)(discount * 0.01);
            float discountAmount = (float)((double)selling * discount);
            float discountPrice = (float)((double)selling - discountAmount);
            float discountTax = (float)((double)discountPrice * tax);
            float discountTotal = (float)((double)discountPrice + discountTax);
            printf("\nDiscount Price            : $%8.2f\nNew Sales Tax             : $%8.2f\n"
                   "Discount Price + Sales Tax: $%8.2f\n",
                   (double)discountPrice, (double)discountTax, (double)discountTotal);
        }
        fputs("\n", stdout);
        if (!askYes("Another Calculation (Y/N) ? ")) break;
    }
    clearScreen();
    fputs("Thanks for using our program!  -- ORV\n", stdout);
    return 0;
}
