      * Reads the copybook Kolvo wrote: the named items take values,
      * the FILLER items keep theirs, and the record is displayed.
       IDENTIFICATION DIVISION.
       PROGRAM-ID. READS-FEED.
       DATA DIVISION.
       WORKING-STORAGE SECTION.
       COPY "feed.cpy".
       PROCEDURE DIVISION.
           INITIALIZE DAILY-FEED-DAT.
           MOVE "A1" TO ID-FIELD.
           MOVE "JAN" TO DATE-FIELD.
           MOVE -12.5 TO AMOUNT.
           MOVE 42 TO QTY.
           MOVE -3.07 TO BALANCE.
           MOVE "Anna" TO CUSTOMER-NAME.
           DISPLAY DAILY-FEED-DAT.
           STOP RUN.
