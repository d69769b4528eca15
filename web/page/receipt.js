// The receipt of the item just priced, from its tape record, printed on a page of its own.
const receipt = (() => {
  const receiptLines = [
    [1, "Wholesale cost"], [2, "Markup", "%"], [3, "Tax rate", "%"], [5, "Selling price"], [6, "Sales tax"],
    [7, "Total", "", true], [8, "Discount", "%"], [9, "Discount price"], [10, "New sales tax"],
    [11, "Discounted total", "", true],
  ];
  let last = null;  // the fields of the latest record

  function build() {
    const receiptElement = document.getElementById("receipt");
    const fields = last;
    if (!fields) return false;
    const heading = document.createElement("p");
    heading.textContent = "Belvanter \u2014 " + fields[0].slice(0, 16).replace("T", " ");
    const table = document.createElement("table");
    for (const [index, label, unit = "", total = false] of receiptLines) {
      if (fields[index] === "" || fields[index] === undefined) continue;
      const tableRow = table.insertRow();
      if (total) tableRow.className = "total";
      tableRow.insertCell().textContent = label;
      tableRow.insertCell().textContent = unit ? fields[index] + unit : "$" + fields[index];
    }
    if (fields[4] === "yes") table.insertRow().insertCell().textContent = "Tax exempt";
    receiptElement.replaceChildren(heading, table);
    return true;
  }

  function print() {
    if (!build()) return;
    document.body.classList.add("receipt-print");
    window.print();
  }

  return {
    build() {
      document.getElementById("receipt-button").addEventListener("click", print);
      window.addEventListener("afterprint", () => document.body.classList.remove("receipt-print"));
    },
    // A tape record, CR LF and all: the item the receipt is for.
    remember(record) {
      last = record.replace(/\r\n$/, "").split(",");
      document.getElementById("receipt-button").disabled = false;
    },
  };
})();
