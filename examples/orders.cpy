      * The orders of orders.csv as a COBOL program reads them, one
      * record a line:
      *   kolvo examples/orders.csv orders-cobol.dat -k --header
      *         --layout examples/orders.cpy --record-end lf -w
      * The header names order_id, ship_to, ... are the items' names
      * (case and - against _ do not count); FILLER items are bytes
      * no input field fills.
       01  ORDER-RECORD.
           05  ORDER-ID          PIC 9(5).
           05  FILLER            PIC X        VALUE "|".
           05  DATE              PIC X(10).
           05  FILLER            PIC X        VALUE "|".
           05  CUSTOMER          PIC X(20).
           05  FILLER            PIC X        VALUE "|".
           05  SHIP-TO           PIC X(14).
           05  FILLER            PIC X        VALUE "|".
           05  ITEM              PIC X(22).
           05  FILLER            PIC X        VALUE "|".
           05  QTY               PIC 9(3).
           05  FILLER            PIC X        VALUE "|".
           05  TOTAL             PIC 9(5)V99.
