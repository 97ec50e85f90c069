      * Reads a feed through the copybook Kolvo wrote of it, and
      * displays the count of its records and the sum of each number.
       IDENTIFICATION DIVISION.
       PROGRAM-ID. SUMS-COPYBOOK.
       ENVIRONMENT DIVISION.
       INPUT-OUTPUT SECTION.
       FILE-CONTROL.
           SELECT FEED ASSIGN TO "feed.dat"
               ORGANIZATION IS LINE SEQUENTIAL.
       DATA DIVISION.
       FILE SECTION.
       FD FEED.
       COPY "feed.cpy".
       WORKING-STORAGE SECTION.
       01 END-OF-FEED      PIC X VALUE "N".
       01 RECORD-COUNT     PIC 9(9) VALUE 0.
       01 SUM-AMOUNT       PIC S9(15)V99 VALUE 0.
       01 SUM-QTY          PIC S9(15)V99 VALUE 0.
       01 SUM-DISCOUNT     PIC S9(15)V99 VALUE 0.
       01 SUM-BALANCE      PIC S9(15)V99 VALUE 0.
       01 SUM-ADJUSTMENT   PIC S9(15)V99 VALUE 0.
       01 SHOWN            PIC -9(15).99.
       PROCEDURE DIVISION.
           OPEN INPUT FEED.
           PERFORM UNTIL END-OF-FEED = "Y"
               READ FEED
                   AT END MOVE "Y" TO END-OF-FEED
                   NOT AT END
                       ADD 1 TO RECORD-COUNT
                       ADD AMOUNT TO SUM-AMOUNT
                       ADD QTY TO SUM-QTY
                       ADD DISCOUNT TO SUM-DISCOUNT
                       ADD BALANCE TO SUM-BALANCE
                       ADD ADJUSTMENT TO SUM-ADJUSTMENT
               END-READ
           END-PERFORM.
           CLOSE FEED.
           DISPLAY "records " RECORD-COUNT.
           MOVE SUM-AMOUNT TO SHOWN.
           DISPLAY "amount " SHOWN.
           MOVE SUM-QTY TO SHOWN.
           DISPLAY "qty " SHOWN.
           MOVE SUM-DISCOUNT TO SHOWN.
           DISPLAY "discount " SHOWN.
           MOVE SUM-BALANCE TO SHOWN.
           DISPLAY "balance " SHOWN.
           MOVE SUM-ADJUSTMENT TO SHOWN.
           DISPLAY "adjustment " SHOWN.
           STOP RUN.
