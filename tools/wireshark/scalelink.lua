-- Wireshark dissector for the scale protocol on TCP.
--
-- Load it with `tshark -X lua_script:scalelink.lua` or copy it into the
-- personal Lua plugins folder (see README.md). It decodes request frames
-- (header, command header, records field by field, CRC), the scale's status,
-- data and report replies, and reassembles frames and replies that TCP cut
-- into several segments.
--
-- The frame offsets, type and command names and record layouts below are
-- written by scalelink_luagen from the library's own tables; everything after
-- the block is the dissector's logic.

-- BEGIN GENERATED TABLES (scalelink_luagen; do not edit by hand)
local tables = {}

-- Frame layout: offsets of the request frame and of the reply forms.
tables.frame = {
  stx = 2, ack = 6, nak = 21, variant_answer = 102,
  buffer_size = 2048, report_read_code = 909, clock_type = 238, variant_query = 255,
  delete_all = 8, clock_record_size = 6, variant_mask = 4080, variant_shift = 4,
  -- the delete-all record: two 32-bit values at these offsets
  delete_all_record = {size = 8, first = 0, second = 4},
  -- the 8 command header bytes a request carries at request.header
  header = {size = 8, head_byte = 0, data_type = 1, command = 3, mid_word = 5, tail_byte = 7},
  request = {length = 1, record_count = 3, record_size = 5, header = 7, data_type = 8, command = 10, records = 15,
             overhead = 17, length_extra = 8, crc_extra = 6},
  data_reply = {status = 0, stx = 1, length = 2, record_count = 4, record_size = 6, data_type = 9,
                command = 11, records = 16, length_extra = 10, max_command_word = 20479, no_records_bit = 16384},
  report_reply = {read_code = 1, kind = 3, data = 5, overhead = 7},
}

-- Command codes and their names.
tables.commands = {
  [0] = "WRITE",
  [1] = "DELETE",
  [2] = "READ",
  [3] = "READ GE",
  [4] = "READ LE",
  [5] = "READ G",
  [6] = "READ L",
  [7] = "READ ALL",
  [8] = "DELETE ALL",
}

-- Data types and reports in catalogue order, with the binary fields of
-- their records (offset and size in the record).
tables.types = {
  {code = 207, name = "PLU", abbrev = "plu", record_size = 68, key_width = 4, records_per_frame = 8, is_report = false,
   fields = {
    {name = "number", offset = 0, size = 4, form = "int", signed = false,
     blurb = "PLU number, the record's key."},
    {name = "item_code", offset = 4, size = 13, form = "text",
     blurb = "Item code: up to 13 digits, stored right-aligned and filled with \"0\"; written as the number its digits spell, so leading zeros go."},
    {name = "word_attribute_1", offset = 58, size = 2, form = "int", signed = false,
     blurb = "Word attribute 1, carried for the scale."},
    {name = "price", offset = 46, size = 4, form = "decimal", signed = false, decimals = 2, unit = "currency unit",
     blurb = "Price."},
    {name = "byte_attribute_1", offset = 51, size = 1, form = "int", signed = false,
     blurb = "Byte attribute 1, carried for the scale."},
    {name = "word_attribute_2", offset = 66, size = 2, form = "int", signed = false,
     blurb = "Word attribute 2, carried for the scale."},
    {name = "byte_attribute_2", offset = 50, size = 1, form = "int", signed = false,
     blurb = "Byte attribute 2, carried for the scale."},
    {name = "word_attribute_3", offset = 64, size = 2, form = "int", signed = false,
     blurb = "Word attribute 3, carried for the scale."},
    {name = "word_attribute_4", offset = 62, size = 2, form = "int", signed = false,
     blurb = "Word attribute 4, carried for the scale."},
    {name = "weight", offset = 54, size = 4, form = "decimal", signed = false, decimals = 3, unit = "weight unit",
     blurb = "Weight."},
    {name = "flag_0", offset = 60, size = 2, form = "bit", bit = 0,
     blurb = "Flag bit 0."},
    {name = "flag_1", offset = 60, size = 2, form = "bit", bit = 1,
     blurb = "Flag bit 1."},
    {name = "flag_5", offset = 60, size = 2, form = "bit", bit = 5,
     blurb = "Flag bit 5."},
    {name = "name", offset = 17, size = 28, form = "text",
     blurb = "Article name, space-padded to 28 bytes."},
    {name = "flag_13", offset = 60, size = 2, form = "bit", bit = 13,
     blurb = "Flag bit 13. A write takes it from column 25, not from here."},
   }},
  {code = 209, name = "Extra Text", abbrev = "extra_text", record_size = 204, key_width = 4, records_per_frame = 1, is_report = false,
   fields = {
    {name = "number", offset = 0, size = 4, form = "int", signed = false,
     blurb = "Extra text number."},
    {name = "text", offset = 4, size = 200, form = "text",
     blurb = "Text in up to four segments, each started by \"<p font=N>\"; \"<br>\" is a line break. A write stores four segments, font 21 where none is given; text before the first tag is dropped."},
   }},
  {code = 220, name = "Advertisement", abbrev = "advertisement", record_size = 62, key_width = 2, records_per_frame = 1, is_report = false,
   fields = {
    {name = "number", offset = 0, size = 2, form = "int", signed = false,
     blurb = "Advertisement number."},
    {name = "text", offset = 2, size = 60, form = "text",
     blurb = "Advertisement text; \"<br>\" is a line break."},
   }},
  {code = 216, name = "Preset Key", abbrev = "preset_key", record_size = 8, key_width = 1, records_per_frame = 1, is_report = false,
   fields = {
    {name = "number", offset = 0, size = 1, form = "int", signed = false,
     blurb = "Preset key number."},
    {name = "value", offset = 4, size = 4, form = "int", signed = true,
     blurb = "The value assigned to the key."},
   }},
  {code = 219, name = "Date Text", abbrev = "date_text", record_size = 32, key_width = 2, records_per_frame = 1, is_report = false,
   fields = {
    {name = "number", offset = 0, size = 2, form = "int", signed = false,
     blurb = "Date text number."},
    {name = "text", offset = 2, size = 30, form = "text",
     blurb = "Date text."},
   }},
  {code = 214, name = "Barcode", abbrev = "barcode", record_size = 20, key_width = 1, records_per_frame = 1, is_report = false,
   fields = {
    {name = "number", offset = 0, size = 1, form = "int", signed = false,
     blurb = "Barcode number."},
    {name = "type", offset = 1, size = 1, form = "int", signed = false,
     blurb = "Barcode type by name: \"EAN 8\", \"EAN13\", \"CODE 25 Narrow\", \"CODE 25, Wide\", \"EAN 128\" or \"EAN 13+5\" (letter case ignored); any other name is stored as 6 and written back empty."},
    {name = "text", offset = 2, size = 18, form = "text",
     blurb = "Barcode text."},
   }},
  {code = 213, name = "Run Message", abbrev = "run_message", record_size = 100, key_width = 0, records_per_frame = 1, is_report = false,
   fields = {
    {name = "text", offset = 0, size = 100, form = "text",
     blurb = "The message. A write takes it from column 1."},
   }},
  {code = 215, name = "Tare", abbrev = "tare", record_size = 6, key_width = 1, records_per_frame = 1, is_report = false,
   fields = {
    {name = "number", offset = 0, size = 1, form = "int", signed = false,
     blurb = "Tare number."},
    {name = "weight", offset = 2, size = 4, form = "decimal", signed = false, decimals = 3, unit = "weight unit",
     blurb = "Tare weight. A write takes it as a whole number of thousandths (1234 for 1.234)."},
   }},
  {code = 243, name = "Default Label", abbrev = "default_label", record_size = 18, key_width = 1, records_per_frame = 1, is_report = false,
   fields = {
    {name = "setting_1", offset = 0, size = 1, form = "int", signed = false,
     blurb = "Setting 1."},
    {name = "setting_2", offset = 2, size = 1, form = "int", signed = false,
     blurb = "Setting 2."},
    {name = "setting_3", offset = 4, size = 2, form = "int", signed = true,
     blurb = "Setting 3."},
    {name = "setting_4", offset = 6, size = 1, form = "int", signed = false,
     blurb = "Setting 4."},
    {name = "setting_5", offset = 7, size = 1, form = "int", signed = false,
     blurb = "Setting 5."},
    {name = "setting_6", offset = 8, size = 1, form = "int", signed = false,
     blurb = "Setting 6."},
    {name = "setting_7", offset = 9, size = 1, form = "int", signed = false,
     blurb = "Setting 7."},
    {name = "setting_8", offset = 10, size = 1, form = "int", signed = false,
     blurb = "Setting 8."},
    {name = "setting_10", offset = 12, size = 1, form = "int", signed = false,
     blurb = "Setting 10. A write takes it from column 11."},
    {name = "setting_9", offset = 11, size = 1, form = "int", signed = false,
     blurb = "Setting 9. A write takes it from column 10."},
    {name = "option_1", offset = 14, size = 2, form = "int", signed = false,
     blurb = "Option code as a value 0 to 4 (3-bit codes 0, 1, 4, 5, 7); 5 to 7 store code 0."},
    {name = "option_2", offset = 14, size = 2, form = "int", signed = false,
     blurb = "Option code as a value 0 to 4 (3-bit codes 0, 1, 4, 5, 7); 5 to 7 store code 0."},
    {name = "option_3", offset = 14, size = 2, form = "int", signed = false,
     blurb = "Option code as a value 0 to 4 (3-bit codes 0, 1, 4, 5, 7); 5 to 7 store code 0."},
   }},
  {code = 210, name = "Group", abbrev = "group", record_size = 24, key_width = 1, records_per_frame = 1, is_report = false,
   fields = {
    {name = "number", offset = 0, size = 2, form = "int", signed = false,
     blurb = "Group number."},
    {name = "name", offset = 2, size = 20, form = "text",
     blurb = "Group name, space-padded to 20 bytes."},
    {name = "second_number", offset = 22, size = 2, form = "int", signed = false,
     blurb = "Second group number."},
   }},
  {code = 208, name = "PLU Label", abbrev = "plu_label", record_size = 20, key_width = 1, records_per_frame = 1, is_report = false,
   fields = {
    {name = "number", offset = 0, size = 4, form = "int", signed = true,
     blurb = "Label format number."},
    {name = "setting_1", offset = 4, size = 1, form = "int", signed = false,
     blurb = "Setting 1."},
    {name = "setting_2", offset = 6, size = 2, form = "int", signed = true,
     blurb = "Setting 2."},
    {name = "setting_3", offset = 8, size = 1, form = "int", signed = false,
     blurb = "Setting 3."},
    {name = "setting_4", offset = 9, size = 1, form = "int", signed = false,
     blurb = "Setting 4."},
    {name = "setting_5", offset = 10, size = 1, form = "int", signed = false,
     blurb = "Setting 5."},
    {name = "setting_6", offset = 11, size = 1, form = "int", signed = false,
     blurb = "Setting 6."},
    {name = "setting_7", offset = 12, size = 1, form = "int", signed = false,
     blurb = "Setting 7."},
    {name = "setting_8", offset = 13, size = 1, form = "int", signed = false,
     blurb = "Setting 8."},
    {name = "setting_10", offset = 15, size = 1, form = "int", signed = false,
     blurb = "Setting 10. A write takes it from column 11."},
    {name = "setting_9", offset = 14, size = 1, form = "int", signed = false,
     blurb = "Setting 9. A write takes it from column 10."},
    {name = "option_1", offset = 16, size = 2, form = "int", signed = false,
     blurb = "Option code as a value 0 to 4 (3-bit codes 0, 1, 4, 5, 7); 5 to 7 store code 0."},
    {name = "option_2", offset = 16, size = 2, form = "int", signed = false,
     blurb = "Option code as a value 0 to 4 (3-bit codes 0, 1, 4, 5, 7); 5 to 7 store code 0."},
    {name = "option_3", offset = 16, size = 2, form = "int", signed = false,
     blurb = "Option code as a value 0 to 4 (3-bit codes 0, 1, 4, 5, 7); 5 to 7 store code 0."},
   }},
  {code = 204, name = "Vendor", abbrev = "vendor", record_size = 22, key_width = 1, records_per_frame = 1, is_report = false,
   fields = {
    {name = "number", offset = 0, size = 2, form = "int", signed = false,
     blurb = "Vendor number."},
    {name = "name", offset = 2, size = 20, form = "text",
     blurb = "Vendor name."},
   }},
  {code = 218, name = "Tax Rate", abbrev = "tax_rate", record_size = 4, key_width = 1, records_per_frame = 1, is_report = false,
   fields = {
    {name = "number", offset = 0, size = 2, form = "int", signed = false,
     blurb = "Tax rate number."},
    {name = "rate", offset = 2, size = 2, form = "decimal", signed = false, decimals = 2, unit = "percent",
     blurb = "Tax rate (17.50 for 17.5 %)."},
   }},
  {code = 221, name = "Discount", abbrev = "discount", record_size = 44, key_width = 1, records_per_frame = 1, is_report = false,
   fields = {
    {name = "number", offset = 0, size = 2, form = "int", signed = false,
     blurb = "Discount number."},
    {name = "text_1", offset = 2, size = 20, form = "text",
     blurb = "First text."},
    {name = "text_2", offset = 22, size = 20, form = "text",
     blurb = "Second text."},
    {name = "value", offset = 42, size = 2, form = "decimal", signed = true, decimals = 2,
     blurb = "Discount value."},
   }},
  {code = 212, name = "Store Name", abbrev = "store_name", record_size = 72, key_width = 1, records_per_frame = 1, is_report = false,
   fields = {
    {name = "number", offset = 0, size = 2, form = "int", signed = false,
     blurb = "Store number."},
    {name = "name", offset = 2, size = 70, form = "text",
     blurb = "Store name; \"<br>\" is a line break."},
   }},
  {code = 233, name = "Keyboard Config", abbrev = "keyboard_config", record_size = 258, key_width = 1, records_per_frame = 1, is_report = false,
   fields = {
    {name = "keyboard", offset = 0, size = 1, form = "int", signed = false,
     blurb = "Keyboard number; a write always stores 5."},
    {name = "tail_size", offset = 2, size = 1, form = "int", signed = false,
     blurb = "Tail size: the number of tail keys per block, plus one."},
    {name = "special_key", offset = 88, size = 2, form = "int", signed = true,
     blurb = "Special key number (its code minus 1024); 0 without one."},
    {name = "has_special_key", offset = 88, size = 2, form = "int", signed = false,
     blurb = "1 when the key table holds a special key."},
    {name = "option_0", offset = 38, size = 2, form = "bit", bit = 0,
     blurb = "Option flag bit 0."},
    {name = "option_1", offset = 38, size = 2, form = "bit", bit = 1,
     blurb = "Option flag bit 1."},
    {name = "option_4", offset = 38, size = 2, form = "bit", bit = 4,
     blurb = "Option flag bit 4."},
    {name = "option_6", offset = 38, size = 2, form = "bit", bit = 6,
     blurb = "Option flag bit 6."},
    {name = "option_7", offset = 38, size = 2, form = "bit", bit = 7,
     blurb = "Option flag bit 7."},
    {name = "option_9", offset = 38, size = 2, form = "bit", bit = 9,
     blurb = "Option flag bit 9."},
   }},
  {code = 211, name = "Head and Foot", abbrev = "head_and_foot", record_size = 142, key_width = 1, records_per_frame = 1, is_report = false,
   fields = {
    {name = "number", offset = 0, size = 1, form = "int", signed = false,
     blurb = "Head and foot number."},
    {name = "break_mode", offset = 2, size = 1, form = "int", signed = false,
     blurb = "Line-break mode: 1 when a break is the two bytes 10 06 (mode byte 11), 0 when it is 10 alone (mode byte 5)."},
    {name = "code", offset = 3, size = 1, form = "int", signed = false,
     blurb = "Code 0 to 32, stored as the character \"0\" to \"9\" or \"A\" to \"W\"."},
    {name = "text", offset = 4, size = 138, form = "text",
     blurb = "Text, space-padded to 138 bytes; \"<br>\" is a line break of the mode."},
   }},
  {code = 802, name = "BRAM", abbrev = "bram", record_size = 516, key_width = 4, records_per_frame = 1, is_report = false,
   fields = {
    {name = "data", offset = 4, size = 512, form = "bytes",
     blurb = "The block's 512 bytes as they are: no text, no separator, no terminator. The address is not written."},
    {name = "address", offset = 0, size = 4, form = "int", signed = false,
     blurb = "Block address in the scale's memory."},
   }},
  {code = 224, name = "Special Offer Price", abbrev = "special_offer_price", record_size = 24, key_width = 2, records_per_frame = 1, is_report = false,
   fields = {
    {name = "number", offset = 0, size = 2, form = "int", signed = false,
     blurb = "Offer number."},
    {name = "value_1", offset = 2, size = 2, form = "int", signed = false,
     blurb = "Offer value 1."},
    {name = "value_2", offset = 4, size = 4, form = "int", signed = true,
     blurb = "Offer value 2."},
    {name = "price", offset = 8, size = 4, form = "decimal", signed = false, decimals = 2, unit = "currency unit",
     blurb = "Offer price."},
   }},
  {code = 830, name = "BackWord Inform", abbrev = "backword_inform", record_size = 22, key_width = 1, records_per_frame = 1, is_report = false,
   fields = {
    {name = "first_number", offset = 0, size = 2, form = "int", signed = true,
     blurb = "First number: the packed word modulo 100. The word is first + 100 x second."},
    {name = "text", offset = 2, size = 20, form = "text",
     blurb = "Back-word text, space-padded to 20 bytes."},
    {name = "second_number", offset = 0, size = 2, form = "int", signed = true,
     blurb = "Second number: the packed word divided by 100."},
   }},
  {code = 831, name = "BackWord Style", abbrev = "backword_style", record_size = 42, key_width = 1, records_per_frame = 1, is_report = false,
   fields = {
    {name = "text", offset = 2, size = 40, form = "text",
     blurb = "Style text, space-padded to 40 bytes."},
   }},
  {code = 4001, name = "PLU Total Report", abbrev = "plu_total_report", record_size = 58, key_width = 2, records_per_frame = 1, is_report = true, report_kind = 0, report_records = 5,
   fields = {
    {name = "number", offset = 0, size = 4, form = "int", signed = true,
     blurb = "PLU number; a record whose number is 0 or negative writes no line."},
    {name = "amount_a", offset = 46, size = 4, form = "decimal", signed = true, decimals = 2, unit = "currency unit",
     blurb = "Amount A."},
    {name = "name", offset = 18, size = 28, form = "text",
     blurb = "Name."},
    {name = "amount_b", offset = 50, size = 4, form = "decimal", signed = true, decimals = 2, unit = "currency unit",
     blurb = "Amount B."},
    {name = "quantity", offset = 54, size = 4, form = "int", signed = true,
     blurb = "Quantity."},
    {name = "item_code", offset = 4, size = 14, form = "text",
     blurb = "Item code."},
   }},
  {code = 4002, name = "Non-PLU Report", abbrev = "non_plu_report", record_size = 58, key_width = 2, records_per_frame = 1, is_report = true, report_kind = 2, report_records = 5,
   fields = {
    {name = "number", offset = 0, size = 4, form = "int", signed = true,
     blurb = "PLU number; a record whose number is 0 or negative writes no line."},
    {name = "amount_a", offset = 46, size = 4, form = "decimal", signed = true, decimals = 2, unit = "currency unit",
     blurb = "Amount A."},
    {name = "name", offset = 18, size = 28, form = "text",
     blurb = "Name."},
    {name = "amount_b", offset = 50, size = 4, form = "decimal", signed = true, decimals = 2, unit = "currency unit",
     blurb = "Amount B."},
    {name = "quantity", offset = 54, size = 4, form = "int", signed = true,
     blurb = "Quantity."},
    {name = "item_code", offset = 4, size = 14, form = "text",
     blurb = "Item code."},
   }},
  {code = 4003, name = "Scale Report", abbrev = "scale_report", record_size = 12, key_width = 2, records_per_frame = 1, is_report = true, report_kind = 1, report_records = 1,
   fields = {
    {name = "weight", offset = 4, size = 4, form = "decimal", signed = true, decimals = 3, unit = "weight unit",
     blurb = "Weight sold."},
    {name = "quantity", offset = 8, size = 4, form = "int", signed = true,
     blurb = "Quantity sold."},
    {name = "amount", offset = 0, size = 4, form = "decimal", signed = true, decimals = 2, unit = "currency unit",
     blurb = "Amount sold."},
   }},
  {code = 4004, name = "Vendor Report", abbrev = "vendor_report", record_size = 190, key_width = 2, records_per_frame = 1, is_report = true, report_kind = 4, report_records = 1,
   fields = {
   }},
  {code = 4005, name = "Department Report", abbrev = "department_report", record_size = 96, key_width = 2, records_per_frame = 1, is_report = true, report_kind = 5, report_records = 1,
   fields = {
   }},
  {code = 4006, name = "Price Change Report", abbrev = "price_change_report", record_size = 18, key_width = 1, records_per_frame = 1, is_report = true, report_kind = 2, report_records = 5,
   fields = {
    {name = "number", offset = 0, size = 4, form = "int", signed = true,
     blurb = "PLU number; a record whose number is 0 or negative writes no line."},
    {name = "changed_at", offset = 4, size = 6, form = "bytes",
     blurb = "Date and time of the change, \"20YY-MM-DD HH:MM\"."},
    {name = "price", offset = 10, size = 4, form = "decimal", signed = true, decimals = 2, unit = "currency unit",
     blurb = "The new price."},
    {name = "second_value", offset = 14, size = 4, form = "decimal", signed = true, decimals = 2,
     blurb = "Second value, kept in thousandths, shown with two places."},
   }},
  {code = 4007, name = "Time Report", abbrev = "time_report", record_size = 496, key_width = 1, records_per_frame = 1, is_report = true, report_kind = 3, report_records = 1,
   fields = {
   }},
}
-- END GENERATED TABLES

local F = tables.frame
local RQ, DR, RR, HD = F.request, F.data_reply, F.report_reply, F.header

-- A data reply is a status byte and then a request-layout frame; the
-- decoder reads both through the request offsets from the reply's STX.
assert(DR.records - DR.stx == RQ.records and DR.command - DR.stx == RQ.command,
       "scalelink: the data reply is not the request layout behind a status byte")

local bitops = bit or bit32
local band, bxor, lshift, rshift = bitops.band, bitops.bxor, bitops.lshift, bitops.rshift

-- ---------------------------------------------------------------------------
-- Names
-- ---------------------------------------------------------------------------

local CLOCK_NAME = "Clock"
local REPORT_READ_NAME = "Report read"

local types_by_code = {}
local type_names = {[F.clock_type] = CLOCK_NAME, [F.report_read_code] = REPORT_READ_NAME}
for _, t in ipairs(tables.types) do
    types_by_code[t.code] = t
    type_names[t.code] = t.name
end

local status_names = {[F.ack] = "ACK", [F.nak] = "NAK", [F.variant_answer] = "variant answer"}

-- The catalogue's commands, and the clock frame's second form.
local command_names = {[F.variant_query] = "VARIANT QUERY"}
for code, name in pairs(tables.commands) do command_names[code] = name end

-- The scale's data reply to the clock frame's second form (the variant
-- query) holds the variant number in bits 4 to 11 of its command word.
local VARIANT_MASK, VARIANT_SHIFT = F.variant_mask, F.variant_shift

-- The clock record: day, month, year - 2000, hour, minute, second.
local CLOCK_RECORD_SIZE = F.clock_record_size

local function type_name(code)
    return type_names[code] or string.format("type %d", code)
end

local function command_name(code)
    return command_names[code] or string.format("command %d", code)
end

-- Reports whose request record has this size (58 bytes: two of them), and
-- their names joined for display.
local function reports_of_size(size)
    local found, names = {}, {}
    for _, t in ipairs(tables.types) do
        if t.is_report and t.record_size == size then
            found[#found + 1] = t
            names[#names + 1] = t.name
        end
    end
    return found, #names > 0 and table.concat(names, " or ") or "unknown report"
end

-- The first report of a kind whose full reply lies less than one record size
-- away from n data bytes; nil if none.
local function report_of_reply(kind, n)
    for _, t in ipairs(tables.types) do
        if t.is_report and t.report_kind == kind then
            local full = t.report_records * t.record_size
            if math.abs(n - full) < t.record_size then return t end
        end
    end
    return nil
end

-- Records in a report reply of a kind (the first report of that kind); 0 if none.
local function report_records_of_kind(kind)
    for _, t in ipairs(tables.types) do
        if t.is_report and t.report_kind == kind then return t.report_records, t end
    end
    return 0, nil
end

-- ---------------------------------------------------------------------------
-- Protocol, fields, preferences
-- ---------------------------------------------------------------------------

local proto = Proto("scalelink", "Scale protocol (scalelink)")
local DEFAULT_PORT = 3001
proto.prefs.port = Pref.uint("TCP port", DEFAULT_PORT, "TCP port the scales listen on")

local f = {
    pdu = ProtoField.string("scalelink.pdu", "Message"),
    stx = ProtoField.uint8("scalelink.stx", "STX", base.HEX),
    status = ProtoField.uint8("scalelink.status", "Status", base.HEX, status_names),
    length = ProtoField.uint16("scalelink.length", "Length", base.DEC),
    record_count = ProtoField.uint16("scalelink.record_count", "Record count", base.DEC),
    record_size = ProtoField.uint16("scalelink.record_size", "Record size", base.DEC),
    header = ProtoField.bytes("scalelink.header", "Command header"),
    head_byte = ProtoField.uint8("scalelink.head_byte", "Head byte", base.DEC),
    data_type = ProtoField.uint16("scalelink.data_type", "Data type", base.DEC, type_names),
    command = ProtoField.uint16("scalelink.command", "Command", base.DEC, command_names),
    command_word = ProtoField.uint16("scalelink.command_word", "Command word", base.HEX),
    no_records = ProtoField.bool("scalelink.no_records", "No records (nothing found)", 16, nil,
                                 DR.no_records_bit),
    variant_number = ProtoField.uint16("scalelink.variant_number", "Variant number", base.DEC,
                                       nil, VARIANT_MASK),
    mid_word = ProtoField.uint16("scalelink.mid_word", "Mid word", base.DEC),
    tail_byte = ProtoField.uint8("scalelink.tail_byte", "Tail byte", base.DEC),
    record = ProtoField.bytes("scalelink.record", "Record"),
    key = ProtoField.uint32("scalelink.key", "Key", base.DEC),
    report_candidates = ProtoField.string("scalelink.report_candidates", "Report"),
    delete_all_value = ProtoField.uint32("scalelink.delete_all_value", "Delete-all value",
                                         base.DEC),
    clock_time = ProtoField.string("scalelink.clock.time", "Clock time"),
    crc = ProtoField.uint16("scalelink.crc", "CRC", base.HEX),
    crc_computed = ProtoField.uint16("scalelink.crc.computed", "CRC computed", base.HEX),
    crc_ok = ProtoField.bool("scalelink.crc.ok", "CRC ok"),
    read_code = ProtoField.uint16("scalelink.read_code", "Report read code", base.DEC),
    report_kind = ProtoField.uint16("scalelink.report_kind", "Report kind", base.DEC),
    report = ProtoField.uint16("scalelink.report", "Report", base.DEC, type_names),
    report_data = ProtoField.bytes("scalelink.report_data", "Report data"),
    response_to = ProtoField.framenum("scalelink.response_to", "Response to request in frame",
                                      base.NONE, frametype.REQUEST),
    request_type = ProtoField.uint16("scalelink.request.data_type", "Request data type",
                                     base.DEC, type_names),
    request_command = ProtoField.uint16("scalelink.request.command", "Request command",
                                        base.DEC, command_names),
    skipped = ProtoField.bytes("scalelink.skipped", "Bytes before an STX"),
}

-- One field per column of every type: scalelink.<type>.<column>.
local column_fields = {}
local INT_FIELDS = {
    [false] = {[1] = ProtoField.uint8, [2] = ProtoField.uint16, [4] = ProtoField.uint32},
    [true] = {[1] = ProtoField.int8, [2] = ProtoField.int16, [4] = ProtoField.int32},
}
local BIT_FIELDS = {[1] = ProtoField.uint8, [2] = ProtoField.uint16, [4] = ProtoField.uint32}

local function label_of(name)
    local s = name:gsub("_", " ")
    return (s:gsub("^%l", string.upper))
end

for _, t in ipairs(tables.types) do
    column_fields[t.code] = {}
    for i, c in ipairs(t.fields) do
        local abbr = "scalelink." .. t.abbrev .. "." .. c.name
        local label = label_of(c.name)
        local blurb = c.blurb ~= "" and c.blurb or nil
        local field
        if c.form == "int" then
            field = INT_FIELDS[c.signed][c.size](abbr, label, base.DEC, nil, nil, blurb)
        elseif c.form == "bit" then
            field = BIT_FIELDS[c.size](abbr, label, base.DEC, nil, lshift(1, c.bit), blurb)
        elseif c.form == "decimal" then
            field = ProtoField.double(abbr, label, blurb)
        elseif c.form == "text" then
            field = ProtoField.string(abbr, label, base.ASCII, blurb)
        else
            field = ProtoField.bytes(abbr, label, base.NONE, blurb)
        end
        column_fields[t.code][i] = field
        f[t.abbrev .. "." .. c.name] = field
    end
end

local field_list = {}
for _, field in pairs(f) do field_list[#field_list + 1] = field end
proto.fields = field_list

local ef = {
    bad_crc = ProtoExpert.new("scalelink.crc.bad", "Bad CRC", expert.group.CHECKSUM,
                              expert.severity.ERROR),
    nak = ProtoExpert.new("scalelink.nak", "The scale refused the request (NAK)",
                          expert.group.RESPONSE_CODE, expert.severity.WARN),
    bad_length = ProtoExpert.new("scalelink.length.bad", "Length disagrees with count and size",
                                 expert.group.MALFORMED, expert.severity.ERROR),
    bad_command_word = ProtoExpert.new("scalelink.command_word.bad",
                                       "Command word above the valid range: the reply is invalid",
                                       expert.group.MALFORMED, expert.severity.WARN),
    skipped = ProtoExpert.new("scalelink.skipped.expert", "Bytes before an STX skipped",
                              expert.group.MALFORMED, expert.severity.WARN),
    too_long = ProtoExpert.new("scalelink.length.too_long", "Length beyond any frame",
                               expert.group.MALFORMED, expert.severity.ERROR),
    no_records = ProtoExpert.new("scalelink.no_records.expert", "Nothing found",
                                 expert.group.SEQUENCE, expert.severity.CHAT),
}
proto.experts = {ef.bad_crc, ef.nak, ef.bad_length, ef.too_long, ef.bad_command_word,
                 ef.skipped, ef.no_records}

local tcp_stream = Field.new("tcp.stream")

-- ---------------------------------------------------------------------------
-- CRC-16 (polynomial 0x1021, initial 0, most significant bit first)
-- ---------------------------------------------------------------------------

local function crc16(tvb, offset, len)
    local crc = 0
    local bytes = tvb:raw(offset, len)
    for i = 1, #bytes do
        crc = bxor(crc, lshift(bytes:byte(i), 8))
        for _ = 1, 8 do
            if band(crc, 0x8000) ~= 0 then
                crc = band(bxor(lshift(crc, 1), 0x1021), 0xFFFF)
            else
                crc = band(lshift(crc, 1), 0xFFFF)
            end
        end
    end
    return crc
end

-- Adds the CRC at crc_at (high byte first) checked over len bytes from from.
-- Returns true when it matches.
local function add_crc(tvb, tree, crc_at, from, len)
    local sent = tvb(crc_at, 2):uint()
    local computed = crc16(tvb, from, len)
    local item = tree:add(f.crc, tvb(crc_at, 2))
    local ok = sent == computed
    item:add(f.crc_computed, computed):set_generated()
    item:add(f.crc_ok, ok):set_generated()
    if ok then
        item:append_text(" [correct]")
    else
        item:append_text(string.format(" [incorrect, should be 0x%04x]", computed))
        item:add_proto_expert_info(ef.bad_crc, string.format(
            "Bad CRC 0x%04x, computed over the frame 0x%04x", sent, computed))
    end
    return ok
end

-- ---------------------------------------------------------------------------
-- Records
-- ---------------------------------------------------------------------------

local function key_of(tvb, offset, width)
    if width == 0 then return nil end
    return tvb(offset, width):le_uint()
end

-- Text bytes up to their first NUL, other than ASCII shown as "?".
local function text_of(tvb, offset, size)
    local raw = tvb:raw(offset, size)
    local nul = raw:find("\0", 1, true)
    if nul then raw = raw:sub(1, nul - 1) end
    return (raw:gsub("[\128-\255]", "?"))
end

local function add_column(tree, tvb, roff, c, field)
    local range = tvb(roff + c.offset, c.size)
    if c.form == "int" or c.form == "bit" then
        return tree:add_le(field, range)
    elseif c.form == "decimal" then
        local raw = c.signed and range:le_int() or range:le_uint()
        local value = raw / 10 ^ c.decimals
        local shown = string.format("%." .. c.decimals .. "f", value)
        local unit = c.unit and (" (" .. c.unit .. ")") or ""
        return tree:add(field, range, value, label_of(c.name) .. ": " .. shown .. unit)
    elseif c.form == "text" then
        return tree:add(field, range, text_of(tvb, roff + c.offset, c.size))
    end
    return tree:add(field, range)
end

local function add_type_fields(tree, tvb, roff, t)
    for i, c in ipairs(t.fields) do
        add_column(tree, tvb, roff, c, column_fields[t.code][i])
    end
end

local function add_clock_record(tree, tvb, roff)
    local b = {tvb:raw(roff, CLOCK_RECORD_SIZE):byte(1, CLOCK_RECORD_SIZE)}
    tree:add(f.clock_time, tvb(roff, CLOCK_RECORD_SIZE), string.format(
        "%04d-%02d-%02d %02d:%02d:%02d", 2000 + b[3], b[2], b[1], b[4], b[5], b[6]))
end

-- Decodes count records of size bytes from start. decode_fields: a write or a
-- reply, whose records carry data; other requests carry only the key.
-- Returns the keys for the summary.
local function add_records(tree, tvb, start, count, size, dtype, command, decode_fields)
    local t = types_by_code[dtype]
    local keys = {}
    for i = 0, count - 1 do
        local roff = start + i * size
        if roff + size > tvb:len() then break end
        local rtree = tree:add(f.record, tvb(roff, size))
        rtree:set_text(string.format("Record %d of %d", i + 1, count))
        if command == F.delete_all and dtype ~= F.report_read_code then
            -- Delete-all: one record of two 32-bit values.
            for _, at in ipairs({F.delete_all_record.first, F.delete_all_record.second}) do
                if at + 4 <= size then rtree:add_le(f.delete_all_value, tvb(roff + at, 4)) end
            end
        elseif dtype == F.clock_type and size == CLOCK_RECORD_SIZE then
            add_clock_record(rtree, tvb, roff)
        elseif dtype == F.report_read_code then
            local reports, names = reports_of_size(size)
            rtree:add(f.report_candidates, tvb(roff, size), names)
            if reports[1] and reports[1].key_width <= size then
                local key = key_of(tvb, roff, reports[1].key_width)
                rtree:add_le(f.key, tvb(roff, reports[1].key_width))
                rtree:append_text(string.format(": key %d", key))
                keys[#keys + 1] = key
            end
        elseif t and size == t.record_size then
            local key = key_of(tvb, roff, t.key_width)
            if key then
                rtree:add_le(f.key, tvb(roff, t.key_width))
                rtree:append_text(string.format(": key %d", key))
                keys[#keys + 1] = key
            end
            if decode_fields then add_type_fields(rtree, tvb, roff, t) end
        end
    end
    return keys
end

local function keys_text(keys)
    if #keys == 0 then return "" end
    if #keys == 1 then return string.format(" key=%d", keys[1]) end
    return string.format(" keys=%d..%d", keys[1], keys[#keys])
end

-- ---------------------------------------------------------------------------
-- Frames
-- ---------------------------------------------------------------------------

-- A frame in the request layout from start (a request, or a data reply's
-- frame after its status byte). Returns a summary and the frame's facts.
local function add_frame(tree, tvb, start, is_reply, ctx)
    local length = tvb(start + RQ.length, 2):le_uint()
    local count = tvb(start + RQ.record_count, 2):le_uint()
    local size = tvb(start + RQ.record_size, 2):le_uint()
    local h = start + RQ.header
    local dtype = tvb(h + HD.data_type, 2):le_uint()
    local command = tvb(h + HD.command, 2):le_uint()

    tree:add(f.stx, tvb(start, 1))
    local litem = tree:add_le(f.length, tvb(start + RQ.length, 2))
    tree:add_le(f.record_count, tvb(start + RQ.record_count, 2))
    tree:add_le(f.record_size, tvb(start + RQ.record_size, 2))
    local consistent = length == count * size + RQ.length_extra
    if not consistent then
        litem:add_proto_expert_info(ef.bad_length, string.format(
            "Length %d, but %d records of %d bytes give %d", length, count, size,
            count * size + RQ.length_extra))
    end

    local htree = tree:add(f.header, tvb(h, HD.size))
    htree:add(f.head_byte, tvb(h + HD.head_byte, 1))
    htree:add_le(f.data_type, tvb(h + HD.data_type, 2))
    local no_records = false
    if is_reply then
        local citem = htree:add_le(f.command_word, tvb(h + HD.command, 2))
        citem:add_le(f.no_records, tvb(h + HD.command, 2))
        no_records = band(command, DR.no_records_bit) ~= 0
        if command > DR.max_command_word then
            citem:add_proto_expert_info(ef.bad_command_word)
        end
        if ctx and ctx.dtype == F.clock_type and ctx.command == F.variant_query then
            citem:add_le(f.variant_number, tvb(h + HD.command, 2))
        end
    else
        htree:add_le(f.command, tvb(h + HD.command, 2))
    end
    htree:add_le(f.mid_word, tvb(h + HD.mid_word, 2))
    htree:add(f.tail_byte, tvb(h + HD.tail_byte, 1))

    local keys = {}
    if consistent then
        local decode_fields = is_reply or command == 0
        keys = add_records(tree, tvb, start + RQ.records, count, size, dtype,
                           is_reply and (ctx and ctx.command) or command, decode_fields)
        add_crc(tvb, tree, start + RQ.records + count * size, start + RQ.length,
                length + RQ.crc_extra)
    end
    return {dtype = dtype, command = command, count = count, size = size, keys = keys,
            no_records = no_records,
            crc_ok = consistent and tvb(start + RQ.records + count * size, 2):uint() ==
                crc16(tvb, start + RQ.length, length + RQ.crc_extra)}
end

local function crc_note(ok)
    return ok and "" or " [bad CRC]"
end

local function dissect_request(tvb, pinfo, tree, offset, total)
    local ptree = tree:add(proto, tvb(offset, total))
    local fr = add_frame(ptree, tvb, offset, false, nil)
    local what = type_name(fr.dtype)
    if fr.dtype == F.report_read_code then
        local _, names = reports_of_size(fr.size)
        what = what .. " (" .. names .. ")"
    end
    local summary = string.format("%s %s%s", command_name(fr.command), what, keys_text(fr.keys))
    if fr.count ~= 1 then summary = summary .. string.format(" (%d records)", fr.count) end
    summary = summary .. crc_note(fr.crc_ok)
    ptree:add(f.pdu, "Request"):set_generated()
    ptree:append_text(", Request: " .. summary)
    return summary, {frame = pinfo.number, dtype = fr.dtype, command = fr.command,
                     size = fr.size}
end

local function add_request_context(ptree, ctx)
    if not ctx then return "" end
    ptree:add(f.response_to, ctx.frame):set_generated()
    ptree:add(f.request_type, ctx.dtype):set_generated()
    ptree:add(f.request_command, ctx.command):set_generated()
    return string.format(" to %s %s", command_name(ctx.command), type_name(ctx.dtype))
end

local function dissect_status_reply(tvb, pinfo, tree, offset, ctx)
    local ptree = tree:add(proto, tvb(offset, 1))
    local status = tvb(offset, 1):uint()
    local sitem = ptree:add(f.status, tvb(offset, 1))
    ptree:add(f.pdu, "Status reply"):set_generated()
    local name = status_names[status] or string.format("status 0x%02x", status)
    if status == F.nak then sitem:add_proto_expert_info(ef.nak) end
    local summary = name .. add_request_context(ptree, ctx)
    ptree:append_text(", Reply: " .. summary)
    return summary
end

local function dissect_data_reply(tvb, pinfo, tree, offset, total, ctx)
    local ptree = tree:add(proto, tvb(offset, total))
    local status = tvb(offset + DR.status, 1):uint()
    local sitem = ptree:add(f.status, tvb(offset + DR.status, 1))
    if not status_names[status] then
        sitem:set_text(string.format("Status: 0x%02x (a frame follows)", status))
    end
    if status == F.nak then sitem:add_proto_expert_info(ef.nak) end
    ptree:add(f.pdu, "Data reply"):set_generated()
    local answers = add_request_context(ptree, ctx)
    local fr = add_frame(ptree, tvb, offset + DR.stx, true, ctx)
    local summary
    if fr.no_records then
        summary = string.format("Data reply %s: nothing found", type_name(fr.dtype))
        ptree:add_proto_expert_info(ef.no_records)
    elseif ctx and ctx.dtype == F.clock_type and ctx.command == F.variant_query then
        summary = string.format("Variant answer: variant number %d",
                                rshift(band(fr.command, VARIANT_MASK), VARIANT_SHIFT))
    else
        summary = string.format("Data reply %s%s (%d record%s)", type_name(fr.dtype),
                                keys_text(fr.keys), fr.count, fr.count == 1 and "" or "s")
    end
    summary = summary .. crc_note(fr.crc_ok)
    ptree:append_text(", Reply: " .. summary .. answers)
    return summary
end

local function dissect_report_reply(tvb, pinfo, tree, offset, total, ctx)
    local ptree = tree:add(proto, tvb(offset, total))
    ptree:add(f.pdu, "Report reply"):set_generated()
    add_request_context(ptree, ctx)
    ptree:add(f.stx, tvb(offset, 1))
    ptree:add_le(f.read_code, tvb(offset + RR.read_code, 2))
    local kind = tvb(offset + RR.kind, 2):le_uint()
    ptree:add_le(f.report_kind, tvb(offset + RR.kind, 2))
    local n = total - RR.overhead
    local report = report_of_reply(kind, n)
    local dtree = ptree:add(f.report_data, tvb(offset + RR.data, n))
    if report then
        ptree:add(f.report, report.code):set_generated()
        local size = report.record_size
        for i = 0, math.floor(n / size) - 1 do
            local roff = offset + RR.data + i * size
            local rtree = dtree:add(f.record, tvb(roff, size))
            rtree:set_text(string.format("Record %d of %d", i + 1, math.floor(n / size)))
            add_type_fields(rtree, tvb, roff, report)
        end
    end
    local ok = add_crc(tvb, ptree, offset + RR.data + n, offset + RR.read_code,
                       n + RR.data - RR.read_code)
    local summary = string.format("Report reply %s", report and report.name or
                                      string.format("of kind %d", kind)) .. crc_note(ok)
    ptree:append_text(", Reply: " .. summary)
    return summary
end

-- ---------------------------------------------------------------------------
-- Cutting the stream into messages
-- ---------------------------------------------------------------------------

local NEED_MORE = -1 -- the message's length is not known yet

-- Length of the request at offset; NEED_MORE; or nil when no STX starts it.
local function request_length(tvb, offset)
    local avail = tvb:len() - offset
    if tvb(offset, 1):uint() ~= F.stx then return nil end
    if avail < RQ.length + 2 then return NEED_MORE end
    local length = tvb(offset + RQ.length, 2):le_uint()
    return length - RQ.length_extra + RQ.overhead
end

-- The reply's form and length at offset. ctx: the request it answers, if seen.
local function reply_length(tvb, offset, ctx)
    local avail = tvb:len() - offset
    local first = tvb(offset, 1):uint()
    if first == F.stx and avail >= RR.kind then
        if tvb(offset + RR.read_code, 2):le_uint() == F.report_read_code then
            if avail < RR.data then return "report", NEED_MORE end
            local kind = tvb(offset + RR.kind, 2):le_uint()
            local records, report = report_records_of_kind(kind)
            local size = (ctx and ctx.dtype == F.report_read_code) and ctx.size
                or (report and report.record_size or 0)
            return "report", records * size + RR.overhead
        end
    elseif first == F.stx then
        return "report", NEED_MORE
    end
    -- A status byte: 6 is always a reply of its own, and so is a NAK; any
    -- other may lead a frame.
    if first == F.ack or first == F.nak then return "status", 1 end
    if avail > DR.stx then
        if tvb(offset + DR.stx, 1):uint() ~= F.stx then return "status", 1 end
        if avail < DR.length + 2 then return "data", NEED_MORE end
        return "data", tvb(offset + DR.length, 2):le_uint() + DR.length_extra
    end
    -- Only the status byte so far: wait for a frame where the request asked for data.
    local wants_data = ctx and (ctx.command == 2 or ctx.command == 3 or
        (ctx.dtype == F.clock_type and ctx.command == F.variant_query))
    if wants_data then return "data", NEED_MORE end
    return "status", 1
end

-- Per TCP stream, while the capture is read the first time: the scale's port
-- and the requests not answered yet. Per message, for every later pass: the
-- request each reply answers.
local streams = {}
local answered = {}

function proto.init()
    streams = {}
    answered = {}
end

local function stream_of(pinfo)
    local id = tcp_stream()
    id = id and id.value or -1
    local s = streams[id]
    if not s then
        local server = pinfo.dst_port
        if pinfo.src_port == proto.prefs.port then server = pinfo.src_port end
        s = {server_port = server, pending = {}}
        streams[id] = s
    end
    return s
end

function proto.dissector(tvb, pinfo, tree)
    local s = stream_of(pinfo)
    local is_request = pinfo.dst_port == s.server_port
    local offset, total_len = 0, tvb:len()
    local summaries = {}
    while offset < total_len do
        local key = pinfo.number .. ":" .. offset
        local form, need, ctx
        if is_request then
            form, need = "request", request_length(tvb, offset)
            if not need then
                -- Bytes before an STX: skipped, as the scale does.
                local raw = tvb:raw(offset)
                local stx = raw:find(string.char(F.stx), 1, true)
                local skip = stx and (stx - 1) or #raw
                local item = tree:add(proto, tvb(offset, skip))
                item:add(f.skipped, tvb(offset, skip)):add_proto_expert_info(ef.skipped)
                offset = offset + skip
                goto continue
            end
        else
            if pinfo.visited then
                ctx = answered[key]
            else
                ctx = s.pending[1]
            end
            form, need = reply_length(tvb, offset, ctx)
        end
        if need ~= NEED_MORE and need > F.buffer_size then
            -- No frame or reply is longer than the buffers the two sides keep:
            -- a damaged length field, whose bytes are not waited for.
            local item = tree:add(proto, tvb(offset))
            item:add_proto_expert_info(ef.too_long, string.format(
                "A %s of %d bytes by its length field, more than the %d a frame may have",
                form, need, F.buffer_size))
            summaries[#summaries + 1] = "[" .. form .. " too long]"
            if not is_request and not pinfo.visited then table.remove(s.pending, 1) end
            offset = total_len
            break
        end
        if need == NEED_MORE or offset + need > total_len then
            pinfo.desegment_offset = offset
            pinfo.desegment_len = need == NEED_MORE and DESEGMENT_ONE_MORE_SEGMENT
                or (offset + need - total_len)
            -- Claim the bytes: TCP takes a result of 0 for "not mine".
            offset = total_len
            break
        end
        if form == "request" then
            local summary, req = dissect_request(tvb, pinfo, tree, offset, need)
            if not pinfo.visited then table.insert(s.pending, req) end
            summaries[#summaries + 1] = summary
        else
            if not pinfo.visited then
                answered[key] = ctx
                table.remove(s.pending, 1)
            end
            if form == "status" then
                summaries[#summaries + 1] = dissect_status_reply(tvb, pinfo, tree, offset, ctx)
            elseif form == "data" then
                summaries[#summaries + 1] = dissect_data_reply(tvb, pinfo, tree, offset, need, ctx)
            else
                summaries[#summaries + 1] = dissect_report_reply(tvb, pinfo, tree, offset, need, ctx)
            end
        end
        offset = offset + need
        ::continue::
    end
    if #summaries > 0 then
        pinfo.cols.protocol = "scalelink"
        pinfo.cols.info = table.concat(summaries, "; ")
    end
    return offset
end

-- ---------------------------------------------------------------------------
-- Registration: the port preference, and a heuristic for other ports
-- ---------------------------------------------------------------------------

local registered_port = nil
local function register_port()
    local ports = DissectorTable.get("tcp.port")
    if registered_port then ports:remove(registered_port, proto) end
    registered_port = proto.prefs.port
    if registered_port ~= 0 then ports:add(registered_port, proto) end
end
proto.prefs_changed = register_port
register_port()

-- A request frame: STX, a length that count and size explain, a known type.
local function heuristic(tvb, pinfo, tree)
    if tvb:len() < RQ.records then return false end
    if tvb(0, 1):uint() ~= F.stx then return false end
    local length = tvb(RQ.length, 2):le_uint()
    local count = tvb(RQ.record_count, 2):le_uint()
    local size = tvb(RQ.record_size, 2):le_uint()
    if length ~= count * size + RQ.length_extra or count == 0 then return false end
    if length - RQ.length_extra + RQ.overhead > F.buffer_size then return false end
    if not type_names[tvb(RQ.data_type, 2):le_uint()] then return false end
    local s = stream_of(pinfo)
    s.server_port = pinfo.dst_port
    pinfo.conversation = proto
    proto.dissector(tvb, pinfo, tree)
    return true
end
proto:register_heuristic("tcp", heuristic)
