      * Reads the orders Kolvo wrote with the hand-written copybook of
      * the example (its DATE item, a reserved word, renamed), and
      * displays the count of its records and the sums of QTY and TOTAL.
       IDENTIFICATION DIVISION.
       PROGRAM-ID. ORDERS-SUMS.
       ENVIRONMENT DIVISION.
       INPUT-OUTPUT SECTION.
       FILE-CONTROL.
           SELECT ORDERS ASSIGN TO "orders.dat"
               ORGANIZATION IS LINE SEQUENTIAL.
       DATA DIVISION.
       FILE SECTION.
       FD ORDERS.
           COPY "orders.cpy" REPLACING ==DATE== BY ==ORDER-DATE==.
       WORKING-STORAGE SECTION.
       01 END-OF-ORDERS    PIC X VALUE "N".
       01 RECORD-COUNT     PIC 9(9) VALUE 0.
       01 SUM-QTY          PIC S9(15)V99 VALUE 0.
       01 SUM-TOTAL        PIC S9(15)V99 VALUE 0.
       01 SHOWN            PIC -9(15).99.
       PROCEDURE DIVISION.
           OPEN INPUT ORDERS.
           PERFORM UNTIL END-OF-ORDERS = "Y"
               READ ORDERS
                   AT END MOVE "Y" TO END-OF-ORDERS
                   NOT AT END
                       ADD 1 TO RECORD-COUNT
                       ADD QTY TO SUM-QTY
                       ADD TOTAL TO SUM-TOTAL
               END-READ
           END-PERFORM.
           CLOSE ORDERS.
           DISPLAY "records " RECORD-COUNT.
           MOVE SUM-QTY TO SHOWN.
           DISPLAY "qty " SHOWN.
           MOVE SUM-TOTAL TO SHOWN.
           DISPLAY "total " SHOWN.
           STOP RUN.
